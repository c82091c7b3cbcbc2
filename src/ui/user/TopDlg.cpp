/*
 * Builds the card holder's start screen and turns each way out into a screen code handed to
 * done(). The constructor only lays out controls with placeholder texts; OnInitDialog then fills
 * them from the store, fits the window and starts the timer and the new-message watch. After that
 * the timer, the watch and the buttons drive it: a tick may end the turn, a new message repeats
 * the unread lookup, and a click leaves. The user id and clock must be set before OnInitDialog,
 * since the greeting is made once there.
 */
#include "ui/user/TopDlg.h"

#include "store/DataStore.h"
#include "ui/common/AppTexts.h"
#include "ui/common/ColorControls.h"
#include "ui/common/Controls.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/StoreFailure.h"
#include "ui/common/WidgetText.h"
#include "ui/user/NewMessageWatch.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A centred, sunken text line of the screen.
template <class Label>
Label* AddTextLine(QVBoxLayout* layout, Label* label)
{
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumHeight(label->sizeHint().height() * 2);
    layout->addWidget(label);
    return label;
}

}  // namespace

CTopDlg::CTopDlg(const std::string& userId, QWidget* parent)
    : CBaseDialog(kTemplateId, parent), m_userId(userId)
{
    setWindowTitle(QString::fromUtf8(kAppName));
    auto* layout = new QVBoxLayout(this);
    m_greetingLabel = AddTextLine(layout, NameControl(new QLabel(QStringLiteral("おはよう"), this), "greetingLabel", 1036));
    m_messageStateLabel = AddTextLine(
        layout, NameControl(new CColorStatic(this), "messageStateLabel", 1035));
    m_messageStateLabel->setText(QStringLiteral("伝言があります"));

    auto* buttons = new QGridLayout;
    // The click handler copies `code` because it runs long after the constructor's locals, which
    // the outer lambda holds by reference, are gone.
    auto addButton = [&](const QString& text, const char* name, int id, int row, int column, int code) {
        auto* button = NameControl(new QPushButton(text, this), name, id);
        buttons->addWidget(button, row, column);
        connect(button, &QPushButton::clicked, this, [this, code] { Leave(code); });
    };
    addButton(QStringLiteral("伝言を書く"), "writeButton", 1037, 0, 0, ScreenCode::MessageWrite);
    addButton(QStringLiteral("伝言を読む"), "readButton", 1004, 0, 1, ScreenCode::MessageCheck);
    addButton(QStringLiteral("伝言を確認"), "checkButton", 1005, 0, 2, ScreenCode::SentMessages);
    addButton(QStringLiteral("終了"), "endButton", 1022, 1, 1, ScreenCode::CardWait);
    addButton(QStringLiteral("戻る"), "backButton", 1023, 1, 2, ScreenCode::CardWait);
    layout->addLayout(buttons);

    m_settingsButton = NameControl(new QPushButton(QStringLiteral("諸設定"), this), "settingsButton", 1008);
    layout->addWidget(m_settingsButton);
    // To the administrator menu at once: the position is kept only when the turn goes on.
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { done(ScreenCode::AdminMenu); });
}

// Defaulted here because destroying the unique_ptr needs the complete CNewMessageWatch, which the
// header only forward-declares.
CTopDlg::~CTopDlg() = default;

void CTopDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    CDataStore store;
    m_greetingLabel->setText(Greeting(store));
    ShowMessageState(store);
    FieldMap settings;
    (void)store.getDefault(settings);
    // Comes before the centre is restored: hiding the button shortens the window, and a later
    // resize would shift its centre.
    ShowSettingsButton(store, settings);
    RestoreWindowCentre(settings);
    SetTimer();
    // An empty recipient may concern anyone, so it also triggers the lookup. The callback opens
    // its own store, as the one above ends with this method.
    m_newMessages = CNewMessageWatch::ForDefaultStore([this](const std::string& recipient) {
        if (recipient.empty() || recipient == m_userId) {
            CDataStore store;
            ShowMessageState(store);
        }
    });
}

QString CTopDlg::Greeting(CDataStore& store) const
{
    std::string name;
    std::string mail;
    (void)store.getUser(m_userId, name, mail);  // a user deleted meanwhile is greeted without a name
    // "%H%M" compared as text: 09:59 is below "1000", 17:00 is not below "1700".
    const std::string hourMinute = m_clock().Format("%H%M").GetText();
    const char* timeOfDay = hourMinute < "1000"   ? "おはようございます。"
                            : hourMinute < "1700" ? "こんにちは。"
                                                  : "こんばんは。";
    return FromSjis(name) + QStringLiteral(" さん、") + QString::fromUtf8(timeOfDay);
}

void CTopDlg::ShowMessageState(CDataStore& store)
{
    RowList unread;
    // 0 means unread messages were found. Other results cover both "none" and a failed read, so
    // LastOperationFailed on the same store tells them apart.
    if (store.getRecvMemora(m_userId, false, unread) == 0) {
        m_messageStateLabel->setText(QStringLiteral("新着伝言があります。"));
        m_messageStateLabel->SetTextColor(QColor(255, 0, 0));
        m_messageStateLabel->SetBkColor(QColor(0, 0, 255));
    } else if (store.LastOperationFailed()) {
        // Unread messages that could not be looked for are not reported as none.
        m_messageStateLabel->setText(StoreReadFailedText(store));
    } else {
        m_messageStateLabel->setText(QStringLiteral("新着伝言はありません。"));
    }
}

void CTopDlg::ShowSettingsButton(CDataStore& store, const FieldMap& settings)
{
    // isAdmin answers 0 for an administrator; both conditions must hold for the button to stay.
    if (FieldValue(settings, "setting_disp") == "main" && store.isAdmin(m_userId) == 0) {
        return;
    }
    m_settingsButton->hide();
    // Recomputes the layout without the hidden button, so that sizeHint gives the shorter height;
    // the width stays.
    layout()->activate();
    resize(width(), sizeHint().height());
}

void CTopDlg::OnScreenTimer()
{
    if (!IsCardHolderPresent(m_userId)) {
        Leave(ScreenCode::CardWait);
    }
}

void CTopDlg::OnCancel() { Leave(ScreenCode::CardWait); }

void CTopDlg::Leave(int code)
{
    // Saved before done() closes the window, while its position still stands.
    SaveWindowCentre();
    done(code);
}
