/*
 * Supplies the history base class with the written side: one box, the deletion call with its
 * texts, and the button to the received screen.
 */
#include "ui/user/SentMessagesDlg.h"

#include "store/DataStore.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/MessageEntry.h"

#include <QPlainTextEdit>

namespace {

const CMessageHistoryDlg::HistorySide kWrittenSide = {
    &CDataStore::deleteSentMemoraUpTo, "送信履歴", "送信履歴を削除してよいですか？", "送信履歴を削除しました",
    "送信履歴を削除できませんでした。もう一度お試しください。"};

}  // namespace

CSentMessagesDlg::CSentMessagesDlg(const std::string& userId, QWidget* parent)
    : CMessageHistoryDlg(kTemplateId, userId, kWrittenSide, parent)
{
    m_writtenBox = AddBox(QStringLiteral("過去に書いたの伝言"), "writtenBox", 1004);
    AddButtons({"伝言を読む", "readButton", 1038, ScreenCode::MessageCheck});
}

void CSentMessagesDlg::FillBoxes(CDataStore& store)
{
    RowList rows;
    // On a nonzero result the box stays empty and NoteShown is not called, so the deletion limit
    // keeps its value of 0.
    if (store.getSendRireki(UserId(), rows) == 0) {
        m_writtenBox->setPlainText(MessageEntries(rows, EntryStyle::Sent));
        NoteShown(rows);
    }
}
