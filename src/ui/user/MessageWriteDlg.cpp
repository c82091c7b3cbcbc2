/*
 * Lets the user compose one message, pick recipients and send it, and opens the two history
 * windows beside itself. OnInitDialog resets the inputs, loads the recipients and starts the timer
 * whose ticks check the card. OnSend gathers the inputs, checks them, converts the text and stores
 * it in one call, and resets the form only after success. The list rows and m_recipientIds share
 * their index, which is how a selected name leads to a user id.
 */
#include "ui/user/MessageWriteDlg.h"

#include "store/DataStore.h"
#include "ui/common/ColorControls.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/WidgetText.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/SentMessagesDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("伝言作成");

}  // namespace

CMessageWriteDlg::CMessageWriteDlg(const std::string& userId, QWidget* parent)
    : CBaseDialog(kTemplateId, parent), m_userId(userId)
{
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top, 1);

    auto* textColumn = new QVBoxLayout;
    auto* textLabel = new QLabel(QStringLiteral("新しく送る伝言の内容"), this);
    m_messageEdit = NameControl(new QPlainTextEdit(this), "messageEdit", 1001);
    m_messageEdit->setTabChangesFocus(true);
    m_messageEdit->setMinimumSize(320, 200);
    textLabel->setBuddy(m_messageEdit);
    textColumn->addWidget(textLabel);
    textColumn->addWidget(m_messageEdit, 1);
    top->addLayout(textColumn, 3);

    auto* recipientColumn = new QVBoxLayout;
    auto* recipientLabel = new QLabel(QStringLiteral("伝言を送る相手を選択"), this);
    m_recipientList = NameControl(new QListWidget(this), "recipientList", 1000);
    m_recipientList->setSelectionMode(QAbstractItemView::MultiSelection);  // each click toggles
    recipientLabel->setBuddy(m_recipientList);
    recipientColumn->addWidget(recipientLabel);
    recipientColumn->addWidget(m_recipientList, 1);
    recipientColumn->addWidget(new QLabel(QStringLiteral("（複数指定できます）"), this));
    top->addLayout(recipientColumn, 2);

    m_readNoticeButton = NameControl(
        new CColorRadioButton(QStringLiteral("相手から「読みました」通知をメールで受け取る"), this),
        "readNoticeButton", 1040);
    m_noReadNoticeButton = NameControl(new QPushButton(QStringLiteral("相手からの「読みました」通知はいらない"), this),
                                       "noReadNoticeButton", 1041);
    // With 1040, a push-like radio pair: a click checks the one clicked and unchecks the other.
    m_noReadNoticeButton->setCheckable(true);
    // Auto-exclusive buttons with the same parent act as one group, so no QButtonGroup is needed.
    m_noReadNoticeButton->setAutoExclusive(true);
    layout->addWidget(m_readNoticeButton);
    layout->addWidget(m_noReadNoticeButton);

    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const QString& text, const char* name, int id) {
        auto* button = NameControl(new QPushButton(text, this), name, id);
        buttons->addWidget(button);
        return button;
    };
    QPushButton* sendButton = addButton(QStringLiteral("伝言を送る"), "sendButton", 1003);
    QPushButton* readButton = addButton(QStringLiteral("伝言を読む"), "readButton", 1004);
    QPushButton* checkButton = addButton(QStringLiteral("伝言を確認"), "checkButton", 1005);
    QPushButton* endButton = addButton(QStringLiteral("終了"), "endButton", 1022);
    QPushButton* backButton = addButton(QStringLiteral("戻る"), "backButton", 1023);
    layout->addLayout(buttons);
    connect(sendButton, &QPushButton::clicked, this, &CMessageWriteDlg::OnSend);
    connect(readButton, &QPushButton::clicked, this, &CMessageWriteDlg::ShowReceivedWindow);
    connect(checkButton, &QPushButton::clicked, this, &CMessageWriteDlg::ShowWrittenWindow);
    connect(endButton, &QPushButton::clicked, this, [this] { done(ScreenCode::CardWait); });
    connect(backButton, &QPushButton::clicked, this, [this] { done(ScreenCode::Top); });
}

// The received window first, then the written one.
CMessageWriteDlg::~CMessageWriteDlg()
{
    // Left to the compiler, the members would go in reverse order of declaration, the written
    // window first. CreateModeless made both windows Qt children of this dialog; deleting them
    // here also takes them off its child list, so the base destructor does not delete them again.
    m_receivedWindow.reset();
    m_writtenWindow.reset();
}

void CMessageWriteDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_messageEdit->clear();
    // The unchecked colour comes from the current palette, so the button looks like its neighbours
    // while it is not chosen.
    m_readNoticeButton->SetCheckedBackground(QColor(kCheckedNoticeColour), palette().color(QPalette::Button));
    SetReadNoticeChoice(0);
    FillRecipients();
    SetTimer();
}

void CMessageWriteDlg::FillRecipients()
{
    // The list and the ids are cleared and filled together, one id per row. An entry added to just
    // one of them would shift every later recipient to the wrong user.
    m_recipientList->clear();
    m_recipientIds.clear();
    CDataStore store;
    RowList users;
    (void)store.getUserList(users);
    for (const FieldMap& user : users) {  // the writer is listed like everybody else
        m_recipientList->addItem(FromSjis(FieldValue(user, "user_name")));
        m_recipientIds.push_back(FieldValue(user, "user_id"));
    }
}

void CMessageWriteDlg::SetReadNoticeChoice(int choice)
{
    if (choice == 0) {
        // Only the wanted button is checked; the exclusive pair unchecks the other one.
        m_readNoticeButton->SetCheck(1);
    } else {
        m_noReadNoticeButton->setChecked(true);
    }
}

// Looks at the notice button alone: anything but a check state of 1 counts as not wanted.
int CMessageWriteDlg::ReadNoticeChoice() const { return m_readNoticeButton->GetCheck() == 1 ? 0 : 1; }

// Walks the rows from top to bottom, so the ids come out in list order and not in the order of the
// clicks. With rows 0 and 2 selected, the result holds the first and the third id.
std::vector<std::string> CMessageWriteDlg::SelectedRecipients() const
{
    std::vector<std::string> ids;
    for (int row = 0; row < m_recipientList->count(); ++row) {
        if (m_recipientList->item(row)->isSelected()) {
            ids.push_back(m_recipientIds[static_cast<std::size_t>(row)]);
        }
    }
    return ids;
}

void CMessageWriteDlg::OnSend()
{
    // All three inputs are read before a message box can open, so the checks and the send work on
    // the same values.
    const QString text = m_messageEdit->toPlainText();
    const std::vector<std::string> recipients = SelectedRecipients();
    const bool wantsReadNotice = ReadNoticeChoice() == 0;
    if (text.isEmpty()) {
        CMessageBox::Show(this, QStringLiteral("伝言の内容がないです"), kCaption);
        return;
    }
    if (recipients.empty()) {
        CMessageBox::Show(this, QStringLiteral("伝言の相手が選択されていません"), kCaption);
        return;
    }
    // toPlainText separates lines with a bare LF, so "a\nb" enters the conversion as "a\r\nb".
    // When TakeSjisText answers false, nothing is stored and the form stays as it was.
    std::string memora;
    // The store and the mails keep CR LF line ends.
    if (!TakeSjisText(this, QString(text).replace(u'\n', QStringLiteral("\r\n")), memora, kCaption)) {
        return;
    }
    const std::string date = m_clock().Format(kStoreTimestampFormat).GetText();  // one for every row
    CDataStore store;
    if (store.addMemoraToAll(m_userId, recipients, date, memora, wantsReadNotice) != 0) {
        CMessageBox::Show(this, QStringLiteral("伝言を送れませんでした。もう一度「伝言を送る」を押してください。"),
                          kCaption);
        return;
    }
    CMessageBox::Show(this, QStringLiteral("伝言しました"), kCaption);
    // Reached only after the rows were stored. The earlier returns skip this reset, so the user
    // can correct the input and press send again.
    m_messageEdit->clear();
    SetReadNoticeChoice(0);
    m_recipientList->clearSelection();
}

// The template can be defined here because its two callers are in this file, where both window
// types are complete.
template <class Window>
void CMessageWriteDlg::ShowSideWindow(std::unique_ptr<Window>& window)
{
    if (window) {
        // show() alone does not bring an already visible window to the front, hence raise() and
        // activateWindow(). The window is not refilled here.
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    window = std::make_unique<Window>(m_userId);
    // The clock goes in before CreateModeless shows the window, because the received screen works
    // out its 24-hour limit from it while filling its boxes.
    window->SetClock(m_clock);
    window->CreateModeless(this);
}

void CMessageWriteDlg::ShowReceivedWindow() { ShowSideWindow(m_receivedWindow); }

void CMessageWriteDlg::ShowWrittenWindow() { ShowSideWindow(m_writtenWindow); }

void CMessageWriteDlg::OnScreenTimer()
{
    // Ends the screen when the holder's card is no longer present; unsent text is not stored.
    if (!IsCardHolderPresent(m_userId)) {
        done(ScreenCode::CardWait);
    }
}

void CMessageWriteDlg::OnCancel() { done(ScreenCode::Top); }
