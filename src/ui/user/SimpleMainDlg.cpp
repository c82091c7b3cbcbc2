/*
 * Runs a one-window screen where a card holder reads messages, writes to chosen users and, as an
 * administrator, deletes users or opens further screens. OnScreenTimer polls the card and compares
 * it with m_lastReading: a changed card shows its messages, and no card or a reader error clears
 * the form. Sending and the administration buttons read the card anew through CheckCard or
 * CheckAdminCard. CNewMessageWatch adds a path between ticks, through OnNewMessage to
 * ShowMessagesOf. List rows and m_userIds share their index, so ReloadUserList fills both
 * together.
 */
#include "ui/user/SimpleMainDlg.h"

#include "card/FeliCaReader.h"
#include "mail/MailWorkers.h"
#include "runtime/DateTime.h"
#include "store/DataStore.h"
#include "ui/common/AppTexts.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ProgressPresenter.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/ScreenOpener.h"
#include "ui/common/StoreFailure.h"
#include "ui/common/WidgetText.h"
#include "ui/user/MessageEntry.h"
#include "ui/user/NewMessageWatch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The caption of this window's message boxes.
const QString kCaption = QStringLiteral("ミルファ");
const QString kNoCardText = QStringLiteral("カードをFeRiCaにセットしてください。");
const QString kNotRegisteredText = QStringLiteral("ユーザ登録されていません。");

// Template ids of the administration screens the buttons open.
constexpr int kUserRegistScreen = 129;
constexpr int kMailEnvScreen = 130;
constexpr int kMailNotifyScreen = 143;
constexpr int kMailErrorScreen = 148;

void Say(QWidget* parent, const QString& text) { CMessageBox::Show(parent, text, kCaption); }

QPushButton* Button(QWidget* parent, const char* text, const char* name, int id)
{
    return NameControl(new QPushButton(QString::fromUtf8(text), parent), name, id);
}

QLabel* BuddyLabel(QWidget* parent, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

// The edit's text with the line ends the store and the mail side hold (CR LF).
QString StoredLineEnds(const QString& typed)
{
    QString text = typed;
    // Folding CR LF to LF first keeps the second replacement from producing CR CR LF: "a\r\nb\nc"
    // becomes "a\nb\nc" and then "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

}  // namespace

CSimpleMainDlg::CSimpleMainDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_statusLabel(NameControl(new QLabel(QStringLiteral("メール送信中"), this), "statusLabel", 1055)),
      m_progressBar(NameControl(new QProgressBar(this), "progressBar", 1053)),
      m_errorButton(Button(this, "エラー", "errorButton", 1012)),
      m_notifyButton(Button(this, "通知", "notifyButton", 1011)),
      m_mailButton(Button(this, "メール", "mailButton", 1008)),
      m_deleteUserButton(Button(this, "ユーザ削除", "deleteUserButton", 1005)),
      m_registUserButton(Button(this, "ユーザ登録", "registUserButton", 1004)),
      m_userList(NameControl(new QListWidget(this), "userList", 1000)),
      m_receivedEdit(NameControl(new QPlainTextEdit(this), "receivedEdit", 1002)),
      m_messageEdit(NameControl(new QPlainTextEdit(this), "messageEdit", 1001)),
      m_readNoticeCheck(NameControl(new QCheckBox(QStringLiteral("伝言相手から「読みました」が通知がほしい"), this),
                                    "readNoticeCheck", 1007)),
      m_includeReadCheck(NameControl(new QCheckBox(QStringLiteral("既読を含む"), this), "includeReadCheck", 1020)),
      m_sendButton(Button(this, "伝言登録", "sendButton", 1003)),
      m_detailButton(Button(this, "詳細版", "detailButton", 1009)),
      m_endButton(Button(this, "終了", "endButton", 2))
{
    setWindowTitle(QString::fromUtf8(kAppName));
    // The flags are listed one by one to give the dialog a minimise and a close button but no
    // maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_userList->setSelectionMode(QAbstractItemView::MultiSelection);
    m_receivedEdit->setReadOnly(true);
    m_messageEdit->setTabChangesFocus(true);
    // Both progress controls start hidden; the presenter made below is given them to work with.
    m_statusLabel->hide();
    m_progressBar->hide();
    m_progressBar->setTextVisible(false);
    BuildLayout();

    connect(m_sendButton, &QPushButton::clicked, this, &CSimpleMainDlg::OnSend);
    // The state, not the click: a screen reader's toggle and setChecked emit no clicked().
    connect(m_includeReadCheck, &QCheckBox::toggled, this, &CSimpleMainDlg::OnIncludeReadToggled);
    connect(m_registUserButton, &QPushButton::clicked, this, [this] {
        // The list is reloaded only if the screen was opened; after a refused card the users and
        // the current selection stay as they are.
        if (RunAdminScreen(kUserRegistScreen)) {
            ReloadUserList();
        }
    });
    connect(m_deleteUserButton, &QPushButton::clicked, this, &CSimpleMainDlg::OnDeleteUsers);
    connect(m_mailButton, &QPushButton::clicked, this, [this] { RunAdminScreen(kMailEnvScreen); });
    connect(m_notifyButton, &QPushButton::clicked, this, [this] { RunAdminScreen(kMailNotifyScreen); });
    connect(m_errorButton, &QPushButton::clicked, this, [this] { RunAdminScreen(kMailErrorScreen); });
    connect(m_detailButton, &QPushButton::clicked, this, &CSimpleMainDlg::OnSwitchToDetailMode);
    connect(m_endButton, &QPushButton::clicked, this, &CSimpleMainDlg::OnCancel);

    // The presenter is made first because the workers take a plain pointer to it.
    m_progress = std::make_unique<CProgressPresenter>(m_statusLabel, m_progressBar);
    m_workers = std::make_unique<CMailWorkers>(DefaultStoreLocation(), m_progress.get());
}

// The workers stop with m_workers; this window never deactivates them.
CSimpleMainDlg::~CSimpleMainDlg() = default;

void CSimpleMainDlg::BuildLayout()
{
    // Three columns, as a person reads the form: whom to write to, what to write, what arrived.
    auto* users = new QVBoxLayout;
    users->addWidget(BuddyLabel(this, "登録している人", m_userList));
    users->addWidget(m_userList, 1);
    auto* userButtons = new QHBoxLayout;
    userButtons->addWidget(m_deleteUserButton);
    userButtons->addWidget(m_registUserButton);
    users->addLayout(userButtons);

    auto* writing = new QVBoxLayout;
    writing->addWidget(BuddyLabel(this, "新しい伝言の入力", m_messageEdit));
    writing->addWidget(m_messageEdit, 1);
    writing->addWidget(m_readNoticeCheck);
    writing->addWidget(new QLabel(QStringLiteral("← 伝言を送りたい人を選択してください"), this));
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(new QLabel(QStringLiteral("（複数選択できます）"), this));
    sendRow->addStretch();
    sendRow->addWidget(m_sendButton);
    writing->addLayout(sendRow);

    auto* received = new QVBoxLayout;
    auto* receivedHead = new QHBoxLayout;
    receivedHead->addWidget(BuddyLabel(this, "届いた伝言", m_receivedEdit));
    receivedHead->addStretch();
    receivedHead->addWidget(m_includeReadCheck);
    received->addLayout(receivedHead);
    received->addWidget(m_receivedEdit, 1);

    // The stretch factors share the width 2 : 3 : 4, so about 900 spare pixels would give the
    // columns 200, 300 and 400, as far as their minimum sizes allow.
    auto* columns = new QHBoxLayout;
    columns->addLayout(users, 2);
    columns->addLayout(writing, 3);
    columns->addLayout(received, 4);

    auto* bottom = new QHBoxLayout;
    for (QPushButton* button : {m_detailButton, m_mailButton, m_notifyButton, m_errorButton}) {
        bottom->addWidget(button);
    }
    bottom->addStretch();
    bottom->addWidget(m_endButton);

    auto* progress = new QHBoxLayout;
    progress->addWidget(m_statusLabel);
    progress->addWidget(m_progressBar, 1);

    // Constructed with `this`, so it becomes the dialog's own layout and takes over the nested
    // ones. Only the columns have a stretch factor and grow with the height.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);
    layout->addLayout(progress);
    resize(820, 460);
}

void CSimpleMainDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    ReloadUserList();
    SetTimer(kScreenTimerId, kTimerPeriodMs);
    // Made last, when the list is loaded and the timer is set. ForDefaultStore may answer null;
    // the timer then remains the only trigger for showing messages.
    m_newMessages = CNewMessageWatch::ForDefaultStore([this](const std::string& recipient) { OnNewMessage(recipient); });
}

void CSimpleMainDlg::OnNewMessage(const std::string& recipient)
{
    // Works from the last reading the timer saw and does not touch the reader. An empty value
    // means that the next tick will rebuild the text anyway.
    const bool holderShown = m_lastReading != kCardError && m_lastReading != kCardNone && !m_lastReading.empty();
    // An empty recipient stands for anybody. With card "A" shown, a message for "B" changes
    // nothing, while one for "A" or for "" reloads the text.
    if (holderShown && (recipient.empty() || recipient == m_lastReading)) {
        ShowMessagesOf(m_lastReading);
    }
}

void CSimpleMainDlg::ReloadUserList()
{
    // Clearing the list also drops the selection, so callers that still need the selected users
    // must copy them before this call.
    m_userList->clear();
    m_userIds.clear();
    RowList rows;
    CDataStore().getUserList(rows);
    for (const FieldMap& row : rows) {
        m_userList->addItem(FromSjis(row.at("user_name")));
        m_userIds.push_back(row.at("user_id"));
    }
}

void CSimpleMainDlg::OnScreenTimer()
{
    const std::string reading = ReadCard();
    if (reading == kCardError || reading == kCardNone) {
        // After the form: clearing 既読を含む forgets the last reading.
        ClearForm(reading == kCardError ? QString::fromUtf8(kReaderErrorText) : kNoCardText);
        m_lastReading = reading;
        // Called on every tick without a readable card, not just on the first one.
        m_workers->Activate();
        return;
    }
    // Differs when another card is laid down, when a card follows an empty reader, and after
    // OnIncludeReadToggled has emptied m_lastReading. An unchanged card does no store work.
    if (reading != m_lastReading) {
        // Stored before the messages are shown: ShowMessagesOf may open a message box, and a tick
        // that arrives while it is open must not take the same card for a new one.
        m_lastReading = reading;
        ShowMessagesOf(reading);
    }
}

// Runs on every tick without a card, so it changes a control only where there is something to
// reset. Unchecking m_includeReadCheck fires its toggled handler, which empties m_lastReading.
void CSimpleMainDlg::ClearForm(const QString& receivedText)
{
    SetReceivedText(receivedText);
    if (!m_messageEdit->document()->isEmpty()) {
        m_messageEdit->clear();
    }
    m_readNoticeCheck->setChecked(false);
    m_includeReadCheck->setChecked(false);
    if (m_userList->selectionModel()->hasSelection()) {
        m_userList->clearSelection();
    }
}

void CSimpleMainDlg::ShowMessagesOf(const std::string& cardId)
{
    CDataStore store;
    // An unregistered card gets a notice, and the method ends before any message is read or
    // marked.
    if (store.findUser(cardId) != 0) {
        SetReceivedText(kNotRegisteredText);
        return;
    }
    RowList rows;
    if (store.getRecvMemora(cardId, m_includeReadCheck->isChecked(), rows) != 0) {
        // A nonzero result covers both a failed read and an empty list; LastOperationFailed tells
        // them apart, so a store fault is not shown as "no messages".
        SetReceivedText(store.LastOperationFailed() ? QStringLiteral("伝言を読み込めませんでした。")
                                                    : QStringLiteral("伝言はありません。"));
        return;
    }
    SetReceivedText(MessageEntries(rows, EntryStyle::SimpleReceived));
    // Marking comes after the text is set, so a failed write still leaves the messages readable.
    // Rows that already have a read date are left out and keep it.
    std::vector<std::string> unread;
    for (const FieldMap& row : rows) {
        if (FieldValue(row, "ret_read_date").empty()) {
            unread.push_back(FieldValue(row, "memora_id"));
        }
    }
    // All marks in one write, one sync of the file: all of them or none, never a part.
    if (!unread.empty() && store.readMemoraAll(unread, StoreTimestampNow().GetText()) != 0) {
        Say(this, QStringLiteral("伝言を既読にできませんでした。"));
    }
}

void CSimpleMainDlg::SetReceivedText(const QString& text)
{
    QString shown = text;
    // The edit hands its text back with LF ends, so a CR LF text would never compare equal.
    // Skipping an equal text matters because the timer calls this repeatedly: setPlainText would
    // reset the scroll position and the user's text selection each time.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown != m_receivedEdit->toPlainText()) {
        m_receivedEdit->setPlainText(shown);
    }
}

std::vector<CSimpleMainDlg::SelectedUser> CSimpleMainDlg::SelectedUsers() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_userList->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // selectedRows promises no order; sorting puts the users in list order, which is also the
    // order of the deletion questions.
    std::sort(rows.begin(), rows.end());
    std::vector<SelectedUser> users;
    for (int row : rows) {
        // Guards the lookup in m_userIds, which is a separate container from the list widget.
        if (row >= 0 && static_cast<std::size_t>(row) < m_userIds.size()) {
            users.push_back({m_userIds[static_cast<std::size_t>(row)], m_userList->item(row)->text()});
        }
    }
    return users;
}

// Reads the card at the moment of the action, because m_lastReading can be as old as the last
// tick. An empty result means that the user has already been told why, so callers just return.
std::string CSimpleMainDlg::CheckCard()
{
    const std::string reading = ReadCard();
    if (reading == kCardError) {
        Say(this, QString::fromUtf8(kReaderErrorText));
        return {};
    }
    if (reading == kCardNone) {
        Say(this, kNoCardText);
        return {};
    }
    return reading;
}

std::string CSimpleMainDlg::CheckAdminCard()
{
    const std::string cardId = CheckCard();
    if (cardId.empty()) {
        return {};
    }
    CDataStore store;
    // Three outcomes: 0 is an administrator, kStoreReadFailed means the question could not be
    // answered and gets its own text, and any other value is a refusal. Only the first returns the
    // card id.
    switch (store.isAdmin(cardId)) {
    case 0:
        return cardId;
    case kStoreReadFailed:
        Say(this, StoreReadFailedText(store));
        return {};
    default:
        Say(this, QStringLiteral("管理者ではありません。"));
        return {};
    }
}

// The answer tells whether the screen was opened, not whether anything was changed in it.
bool CSimpleMainDlg::RunAdminScreen(int templateId)
{
    if (CheckAdminCard().empty()) {
        return false;
    }
    OpenAdminScreen(templateId, this);
    return true;
}

void CSimpleMainDlg::OnSend()
{
    // The checks run in the order card, registered sender, text, recipients. The first that fails
    // gives its own message and ends the send, leaving the form untouched.
    const std::string cardId = CheckCard();
    if (cardId.empty()) {
        return;
    }
    CDataStore store;
    if (store.findUser(cardId) != 0) {
        Say(this, kNotRegisteredText);
        return;
    }
    const QString typed = m_messageEdit->toPlainText();
    if (typed.isEmpty()) {
        Say(this, QStringLiteral("伝言の内容がないです"));
        return;
    }
    // Copied before TakeSjisText gets the dialog as its parent, so the send no longer depends on
    // the list's selection.
    const std::vector<SelectedUser> recipients = SelectedUsers();
    if (recipients.empty()) {
        Say(this, QStringLiteral("伝言の相手が選択されていません"));
        return;
    }
    std::string message;
    if (!TakeSjisText(this, StoredLineEnds(typed), message, kCaption)) {
        return;
    }
    std::vector<std::string> toIds;
    for (const SelectedUser& user : recipients) {
        toIds.push_back(user.userId);
    }
    // One timestamp for the whole send, and every row or none.
    if (store.addMemoraToAll(cardId, toIds, StoreTimestampNow().GetText(), message,
                             m_readNoticeCheck->isChecked()) != 0) {
        Say(this, QStringLiteral("伝言を登録できませんでした。もう一度「伝言登録」を押してください。"));
        return;
    }
    Say(this, QStringLiteral("伝言しました"));
    // Only a stored message clears the form; after a failure the text, the check box and the
    // selection are still there for another press of the button.
    m_messageEdit->clear();
    m_readNoticeCheck->setChecked(false);
    m_userList->clearSelection();
}

void CSimpleMainDlg::OnDeleteUsers()
{
    const std::string cardId = CheckAdminCard();
    if (cardId.empty()) {
        return;
    }
    // A copy of ids and names, so the loop does not depend on the list while its questions are
    // open, even if the selection is cleared meanwhile.
    const std::vector<SelectedUser> users = SelectedUsers();
    if (users.empty()) {
        Say(this, QStringLiteral("削除するユーザが選択されていません"));
        return;
    }
    CDataStore store;
    int deleted = 0;
    bool failed = false;
    for (const SelectedUser& user : users) {
        // The holder's own entry gets a different question, so that administrators notice when
        // they are about to delete themselves.
        const QString question = user.userId != cardId
                                     ? QStringLiteral("他のユーザ [%1]さんを削除してよいですか？").arg(user.name)
                                     : QStringLiteral("[%1]さん自身を削除してよいですか？").arg(user.name);
        if (!CMessageBox::Ask(this, question, kCaption)) {
            // A "No" skips this user alone; the remaining ones are still asked about.
            continue;
        }
        store.deleteUser(user.userId);
        if (store.LastOperationFailed()) {
            failed = true;
        } else {
            ++deleted;
        }
    }
    // Done whatever the outcome, since some deletions may have succeeded before another failed.
    // With three users, one declined, one deleted and one failed, the list loses one name and only
    // the failure is reported.
    ReloadUserList();
    if (failed) {
        Say(this, QStringLiteral("ユーザを削除できませんでした。"));
    } else if (deleted > 0) {
        Say(this, QStringLiteral("削除しました"));
    }
    m_userList->clearSelection();
}

void CSimpleMainDlg::OnSwitchToDetailMode()
{
    // The card check stands first, so the question is put to administrators only.
    if (CheckAdminCard().empty() ||
        !CMessageBox::Ask(this, QStringLiteral("詳細版を利用します。よろしいでしょうか？"), kCaption)) {
        return;
    }
    CDataStore store;
    store.setDetailMode();
    // The screen is left only once the setting is stored; on a failure it stays open with its
    // timer running.
    if (store.LastOperationFailed()) {
        Say(this, QStringLiteral("詳細版に設定できませんでした。"));
        return;
    }
    CMessageBox::Show(this, QStringLiteral("詳細版に設定しました。切り替えます。"));
    // Stopped before done(), so no further tick can read the card or change the form while the
    // window closes.
    KillTimer(kScreenTimerId);
    done(ScreenCode::CardWait);
}

// Also runs when ClearForm unchecks the box, which is why OnScreenTimer stores its reading after
// that call. Until the next tick OnNewMessage finds no holder and ignores arrivals.
void CSimpleMainDlg::OnIncludeReadToggled()
{
    // The next tick with a card rebuilds the received text with the new choice.
    m_lastReading.clear();
}

// Serves the end button as well as the dialog's own cancel, so both stop the timer before the End
// code is returned.
void CSimpleMainDlg::OnCancel()
{
    KillTimer(kScreenTimerId);
    done(ScreenCode::End);
}
