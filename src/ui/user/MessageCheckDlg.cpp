#include "ui/user/MessageCheckDlg.h"

#include "store/DataStore.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/MessageEntry.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <vector>

namespace {

const CMessageHistoryDlg::HistorySide kReceivedSide = {
    &CDataStore::deleteRecvMemoraUpTo, "受信履歴", "受信履歴を削除してよいですか？", "受信履歴を削除しました",
    "受信履歴を削除できませんでした。もう一度お試しください。"};

std::string Timestamp(const CDateTime& time) { return time.Format(kStoreTimestampFormat).GetText(); }

}  // namespace

CMessageCheckDlg::CMessageCheckDlg(const std::string& userId, QWidget* parent)
    : CMessageHistoryDlg(kTemplateId, userId, kReceivedSide, parent)
{
    m_newBox = AddBox(QStringLiteral("新着(未読)の伝言"), "newBox", 1039);
    m_recentBox = AddBox(QStringLiteral("(新着を含む)２４時間以内の伝言"), "recentBox", 1003);
    m_readBox = AddBox(QStringLiteral("過去(既読)の伝言"), "readBox", 1004);
    AddButtons({"伝言を確認", "checkButton", 1005, ScreenCode::SentMessages});
}

void CMessageCheckDlg::FillBoxes(CDataStore& store)
{
    CDateTime dayAgo = Now();
    DateSpan oneDay;
    oneDay.days = 1;
    const std::string cutOff = Timestamp(dayAgo.Subtract(oneDay));

    RowList rows;
    if (store.getRecvMemora(UserId(), true, rows) != 0) {
        return;
    }
    // Each box is built as one text and set once: thousands of messages open without a stall.
    QString fresh;
    QString recent;
    QString read;
    std::vector<std::string> unread;
    for (const FieldMap& row : rows) {
        const QString entry = MessageEntry(row, EntryStyle::Received);
        if (FieldValue(row, "ret_read_date").empty()) {
            unread.push_back(FieldValue(row, "memora_id"));
            fresh += entry;
        } else {
            read += entry;
        }
        if (FieldValue(row, "memora_date") > cutOff) {
            recent += entry;
        }
    }
    m_newBox->setPlainText(fresh);
    m_recentBox->setPlainText(recent);
    m_readBox->setPlainText(read);
    NoteShown(rows);
    // All marks in one write: one sync of the file instead of one per message (2,000 took minutes
    // on a busy disk).
    if (!unread.empty() && store.readMemoraAll(unread, Timestamp(Now())) != 0) {
        // Once the screen is up, so the message stands over it.
        QTimer::singleShot(0, this, [this] {
            CMessageBox::Show(this, QStringLiteral("新着伝言を既読にできませんでした。次に開いたときも新着として表示されます。"),
                              QStringLiteral("伝言確認"));
        });
    }
}
