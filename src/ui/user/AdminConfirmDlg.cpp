/*
 * Polls the card reader until a card turns out to be an administrator's or the user gives up.
 * OnInitDialog starts the timer, and each tick reads the card afresh and sets the label to match,
 * so the dialog keeps no state of its own between ticks. Both ways out stop the timer before they
 * call done().
 */
#include "ui/user/AdminConfirmDlg.h"

#include "card/FeliCaReader.h"
#include "store/DataStore.h"
#include "ui/common/AppTexts.h"
#include "ui/common/Controls.h"
#include "ui/common/StoreFailure.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Used at construction and again at each tick without a card, so the prompt comes back when a
// refused card is taken away.
const QString kAskForAdminCard = QStringLiteral("管理者のＩＣカードをかざしてください。");
}  // namespace

CAdminConfirmDlg::CAdminConfirmDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_messageLabel(NameControl(new QLabel(kAskForAdminCard, this), "messageLabel", 1028))
{
    setWindowTitle(QStringLiteral("管理者確認画面"));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setMinimumSize(320, 60);
    auto* endButton = NameControl(new QPushButton(QStringLiteral("終了"), this), "endButton", 1022);
    auto* backButton = NameControl(new QPushButton(QStringLiteral("戻る"), this), "backButton", 1023);
    // Both buttons share OnCancel, so they stop the timer and give the same result as Escape.
    connect(endButton, &QPushButton::clicked, this, &CAdminConfirmDlg::OnCancel);
    connect(backButton, &QPushButton::clicked, this, &CAdminConfirmDlg::OnCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(endButton);
    buttons->addWidget(backButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_messageLabel);
    layout->addLayout(buttons);
}

void CAdminConfirmDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    SetTimer(kScreenTimerId, kTimerPeriodMs);
}

void CAdminConfirmDlg::OnScreenTimer()
{
    const std::string reading = ReadCard();
    // ReadCard returns either one of two markers or the card's text, so the markers must be sorted
    // out before the reading goes to the store as a user.
    if (reading == kCardError) {
        m_messageLabel->setText(QString::fromUtf8(kReaderErrorText));
    } else if (reading == kCardNone) {
        m_messageLabel->setText(kAskForAdminCard);
    } else {
        // The store object lives for one tick, so a failure at this tick does not carry over to
        // the next.
        CDataStore store;
        const int admin = store.isAdmin(reading);
        // A store that could not be read says so, and the next tick asks again.
        m_messageLabel->setText(admin == kStoreReadFailed ? StoreReadFailedText(store)
                                                          : QStringLiteral("管理者ではありません。"));
        // Here 0 means yes. Testing the result like a bool would let in the wrong people and take
        // a read failure for a yes.
        if (admin == 0) {
            // Stopped first, so that no further tick reads a card once the dialog has its result.
            KillTimer(kScreenTimerId);
            done(kConfirmed);
        }
    }
}

void CAdminConfirmDlg::OnCancel()
{
    KillTimer(kScreenTimerId);
    done(kCancelled);
}
