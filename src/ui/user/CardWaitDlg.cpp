/*
 * Waits for a registered user's card, lets the mail workers run meanwhile, and ends with the code
 * of the next screen. Each timer tick reads the card and either shows a text or leaves; OnSettings
 * pauses the timer while the confirmation dialog is open. m_cardText serves two purposes:
 * ShowCardText keeps it in step with the label, and the tick that finds a user overwrites it with
 * the card's id. Nothing may call ShowCardText after that, or the router would get a message
 * instead of an id.
 */
#include "ui/user/CardWaitDlg.h"

#include "card/FeliCaReader.h"
#include "mail/MailWorkers.h"
#include "store/DataStore.h"
#include "ui/common/AppTexts.h"
#include "ui/common/Controls.h"
#include "ui/common/ProgressPresenter.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/StoreFailure.h"
#include "ui/common/WidgetText.h"
#include "ui/user/AdminConfirmDlg.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

const char* const kAskForCard = "ＩＣカードをかざしてください。";

// Looks at these two bits alone, so other state flags, such as the one for the active window, do
// not matter.
bool IsNormalState(Qt::WindowStates state) { return !(state & (Qt::WindowMinimized | Qt::WindowMaximized)); }

}  // namespace

CCardWaitDlg::CCardWaitDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_cardLabel(NameControl(new QLabel(this), "cardLabel", 1034)),
      m_statusLabel(NameControl(new QLabel(QStringLiteral("メール送信中"), this), "statusLabel", 1055)),
      m_progressBar(NameControl(new QProgressBar(this), "progressBar", 1053)),
      m_settingsButton(NameControl(new QPushButton(QStringLiteral("諸設定"), this), "settingsButton", 1008))
{
    setWindowTitle(QStringLiteral("QRVミルファ ～ ユーザ確認画面"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_cardLabel->setAlignment(Qt::AlignCenter);
    m_cardLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_cardLabel->setMinimumSize(300, 48);
    m_statusLabel->hide();
    m_progressBar->hide();
    m_progressBar->setTextVisible(false);
    connect(m_settingsButton, &QPushButton::clicked, this, &CCardWaitDlg::OnSettings);

    auto* progress = new QHBoxLayout;
    progress->addWidget(m_statusLabel);
    progress->addWidget(m_progressBar, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_cardLabel);
    layout->addLayout(progress);
    layout->addWidget(m_settingsButton, 0, Qt::AlignRight);

    // The presenter must exist first, because the workers are given its plain pointer. The members
    // are declared in the same order, so the workers are destroyed before it.
    m_progress = std::make_unique<CProgressPresenter>(m_statusLabel, m_progressBar);
    m_workers = std::make_unique<CMailWorkers>(DefaultStoreLocation(), m_progress.get());
}

CCardWaitDlg::~CCardWaitDlg()
{
    // The window goes: no further passes; the workers' threads stop with m_workers.
    m_workers->Deactivate();
}

void CCardWaitDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    FieldMap settings;
    CDataStore store;
    (void)store.getDefault(settings);
    if (settings["setting_disp"] == "main") {
        m_settingsButton->hide();
        // Without this the size hint could still count the hidden button. The width stays, and the
        // height shrinks to what is left.
        layout()->activate();
        resize(width(), sizeHint().height());
    }
    RestoreWindowCentre(settings);
    // The spelling has to match the stored setting; changed here alone, a minimised start would no
    // longer be recognised.
    if (settings["kido_type"] == "minimam") {
        // Setting the state raises a change event, and the flag keeps changeEvent from saving the
        // centre for a minimising the user did not do.
        m_startingMinimised = true;
        setWindowState(windowState() | Qt::WindowMinimized);
        m_startingMinimised = false;
    }
    SetTimer(kScreenTimerId, kTimerPeriodMs);
}

void CCardWaitDlg::OnScreenTimer()
{
    const std::string reading = ReadCard();
    if (reading == kCardError || reading == kCardNone) {
        ShowCardText(QString::fromUtf8(reading == kCardError ? kReaderErrorText : kAskForCard));
        // Called at each tick without a card, not just the first, so Activate has to bear being
        // called again while active.
        m_workers->Activate();
        return;
    }
    CDataStore store;
    // Here 0 means that the user was found; a failed read and an unknown card are told apart
    // further down.
    if (store.findUser(reading) == 0) {
        // Set directly instead of through ShowCardText, so the id is kept byte for byte and does
        // not appear on the label.
        m_cardText = reading;
        SaveCentreIfNormal();
        Leave(ScreenCode::Top);
        return;
    }
    // A store that could not be read says so: a colleague is not told that their card is unknown.
    if (store.LastOperationFailed()) {
        ShowCardText(StoreReadFailedText(store));
        return;
    }
    ShowCardText(QStringLiteral("ユーザではありません。"));
}

void CCardWaitDlg::OnSettings()
{
    // The confirmation dialog polls the reader itself. If this timer went on, a registered card
    // held up for the confirmation would also end this screen with Top.
    KillTimer(kScreenTimerId);
    CAdminConfirmDlg confirm(this);
    if (confirm.exec() == CAdminConfirmDlg::kConfirmed) {
        SaveCentreIfNormal();
        done(ScreenCode::AdminMenu);
        return;
    }
    // The confirmation was cancelled, so waiting for a card resumes.
    SetTimer(kScreenTimerId, kTimerPeriodMs);
}

void CCardWaitDlg::OnCancel()
{
    SaveCentreIfNormal();
    Leave(ScreenCode::End);
}

void CCardWaitDlg::changeEvent(QEvent* event)
{
    // When the event arrives the window is already minimised, so the old state decides: minimising
    // from normal saves the centre, from maximised does not.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_startingMinimised &&
        IsNormalState(static_cast<QWindowStateChangeEvent*>(event)->oldState())) {
        SaveWindowCentre();
    }
    CBaseDialog::changeEvent(event);
}

void CCardWaitDlg::ShowCardText(const QString& text)
{
    if (text == m_cardLabel->text()) {
        return;  // the same text as the last tick: nothing to convert or redraw
    }
    std::string bytes;
    (void)ToSjis(text, bytes);  // the screen's own texts all have a code page 932 form
    // Changes together with the label, so GetCardText matches what is shown until a user is found.
    m_cardText = bytes;
    m_cardLabel->setText(text);
}

void CCardWaitDlg::SaveCentreIfNormal()
{
    if (IsNormalState(windowState())) {
        SaveWindowCentre();
    }
}

void CCardWaitDlg::Leave(int code)
{
    // Stopped before done(), so that a late tick cannot end the screen again with another code.
    KillTimer(kScreenTimerId);
    done(code);
}
