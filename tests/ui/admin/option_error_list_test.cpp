// The options screen (142) and the mail error list (148) with its sortable list.

#include "AdminTestSupport.h"

#include "ui/admin/MailErrorDlg.h"
#include "ui/admin/OptionDlg.h"
#include "ui/admin/SortListCtrl.h"
#include "ui/common/ScreenCodes.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>

namespace {

using OptionTest = AdminScreenTest;

// Both switches start in one state and are saved in the other, so loading and saving are each seen
// to work: "minimam" and "top" show as ticked and unticked, and after both are flipped the store
// holds "normal" and "main".
TEST_F(OptionTest, SwitchesShowAndSaveTheirSettings)
{
    // The settings go in before the screen opens, because the next checks look at what it shows.
    // The -1 is what setDefault is expected to give when the write worked.
    ASSERT_EQ(m_store->setDefault({{"kido_type", "minimam"}, {"setting_disp", "top"}}), -1);
    auto dlg = Open<COptionDlg>();
    auto* minimised = Find<QCheckBox>(dlg.get(), "minimisedCheck");
    auto* onMain = Find<QCheckBox>(dlg.get(), "settingsOnMainCheck");
    EXPECT_TRUE(minimised->isChecked());
    EXPECT_FALSE(onMain->isChecked());
    minimised->setChecked(false);
    onMain->setChecked(true);
    Click(dlg.get(), "registButton");
    EXPECT_EQ(Setting("kido_type") + "," + Setting("setting_disp"), "normal,main");
    // An ASSERT, because the next two lines index the history and must not run on an empty one.
    ASSERT_EQ(CMessageBox::History().size(), 1u);
    EXPECT_EQ(CMessageBox::History()[0].text, QStringLiteral("登録しました"));
    EXPECT_EQ(CMessageBox::History()[0].caption, QStringLiteral("諸設定"));
    Click(dlg.get(), "backButton");
    EXPECT_EQ(dlg->result(), ScreenCode::AdminMenu);
}

// The write to def_data is made to fail before the click. Comparing the whole list of box texts
// also proves that no "登録しました" came along with the error, and the setting still reads "normal"
// although the box was ticked.
TEST_F(OptionTest, AFailedWriteIsReportedNotConfirmed)
{
    FailOn("UPDATE ON def_data");
    auto dlg = Open<COptionDlg>();
    Find<QCheckBox>(dlg.get(), "minimisedCheck")->setChecked(true);
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("登録できませんでした。データベースに書き込めません。")});
    EXPECT_EQ(Setting("kido_type"), "normal");
}

// Users are saved first because the list shows names for user ids. The tests put messages and
// error records straight into the store, open the screen afterwards and read the result back with
// Column or with SQL.
class MailErrorListTest : public AdminScreenTest {
protected:
    void SetUp() override
    {
        AdminScreenTest::SetUp();
        SaveUsers();
    }

    // Takes the highest id as the one just added, so it holds as long as a new message gets a
    // higher id than those before it.
    std::string AddMessage(const std::string& date)
    {
        m_store->addMemora(kAnn, kBob, date, "text", true);
        return QueryValue("SELECT max(memora_id) FROM memora");
    }

    // The address, server, port and reply are the same in every record; the tests tell records
    // apart by kind, message, user and date. The date is 17 digits, down to milliseconds.
    void AddError(const char* kind, const std::string& memoraId, const char* userId, const std::string& date)
    {
        m_store->setMailError(kind, memoraId, userId, "bob@example.jp", "smtp.example.jp", "25", date, "550 refused");
    }

    // Goes through the rows from top to bottom as they stand in the list, so one comparison checks
    // both the texts and the sort order.
    static QStringList Column(CSortListCtrl* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            texts.append(list->topLevelItem(row)->text(column));
        }
        return texts;
    }
};

TEST_F(MailErrorListTest, ShowsEveryRecordNewestFirstWithItsTexts)
{
    const std::string memoraId = AddMessage("20240401100000000");
    // Added as 1 April, 2 April, 31 March, which is neither the expected order nor its reverse, so
    // newest first can't come from the order of insertion.
    AddError("2", memoraId, kBob, "20240401100500123");
    AddError("1", "", "", "20240402080000000");
    AddError("9", "", kAnn, "20240331235900000");
    auto dlg = Open<CMailErrorDlg>();
    auto* list = Find<CSortListCtrl>(dlg.get(), "errorList");
    // Seconds and milliseconds are dropped: "20240401100500123" shows as 10時05分.
    EXPECT_EQ(Column(list, CMailErrorDlg::Date),
              (QStringList{QStringLiteral("2024年04月02日 08時00分"), QStringLiteral("2024年04月01日 10時05分"),
                           QStringLiteral("2024年03月31日 23時59分")}));
    // Kind "1" shows as 受信 and "2" as 作成通知; "9" has no text of its own and appears as stored. A
    // record without a user id gets an empty name.
    EXPECT_EQ(Column(list, CMailErrorDlg::Kind), (QStringList{QStringLiteral("受信"), QStringLiteral("作成通知"), QStringLiteral("9")}));
    EXPECT_EQ(Column(list, CMailErrorDlg::Name), (QStringList{QString(), QStringLiteral("Bob"), QStringLiteral("Ann")}));
    EXPECT_EQ(list->topLevelItem(1)->text(CMailErrorDlg::MemoraId), QString::fromStdString(memoraId));
    EXPECT_TRUE(list->isColumnHidden(CMailErrorDlg::ErrorNo));
    EXPECT_TRUE(list->isColumnHidden(CMailErrorDlg::MemoraId));
    EXPECT_EQ(list->ColumnDirection(CMailErrorDlg::Date), CSortListCtrl::Descending);
}

TEST_F(MailErrorListTest, HeaderClicksSortByteWiseEachColumnInItsOwnDirection)
{
    // Shift_JIS puts "ー" (81 5B) before "あ" (82 A0); Unicode puts it after.
    m_store->saveUser(kAnn, Sjis(QStringLiteral("あ")), "", 1);
    m_store->saveUser(kBob, Sjis(QStringLiteral("ー")), "", 2);
    // The dates rise in the order Ann, Bob, Cy, so the later sort by date gives a different order
    // from the name sort just before it.
    AddError("2", "", kAnn, "20240401100000000");
    AddError("2", "", kBob, "20240402100000000");
    AddError("2", "", kCy, "20240403100000000");
    auto dlg = Open<CMailErrorDlg>();
    auto* list = Find<CSortListCtrl>(dlg.get(), "errorList");
    auto* header = list->header();
    // Mouse events of a header go to its viewport. The point lies a few pixels inside the section,
    // off the border where a press could start a resize.
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(CMailErrorDlg::Name);  // first click on a new column: descending
    // "Cy" starts with byte 43, "ー" with 81 and "あ" with 82, so descending is あ, ー, Cy. Sorting by
    // Unicode would put ー first.
    EXPECT_EQ(Column(list, CMailErrorDlg::Name), (QStringList{QStringLiteral("あ"), QStringLiteral("ー"), QStringLiteral("Cy")}));
    click(CMailErrorDlg::Name);
    EXPECT_EQ(Column(list, CMailErrorDlg::Name), (QStringList{QStringLiteral("Cy"), QStringLiteral("ー"), QStringLiteral("あ")}));
    click(CMailErrorDlg::Date);  // opened descending, so ascending now
    EXPECT_EQ(Column(list, CMailErrorDlg::Name), (QStringList{QStringLiteral("あ"), QStringLiteral("ー"), QStringLiteral("Cy")}));
    EXPECT_EQ(list->SortColumn(), CMailErrorDlg::Date);
    // Sorting by date leaves the direction of the name column as its second click set it.
    EXPECT_EQ(list->ColumnDirection(CMailErrorDlg::Name), CSortListCtrl::Ascending);
}

TEST_F(MailErrorListTest, ResendPutsOnlyNoticesBackIntoTheirQueue)
{
    const std::string notice = AddMessage("20240401100000000");
    const std::string other = AddMessage("20240401100000001");
    // Both messages go through the same sending step, so a difference in wrt_send at the end can
    // come only from the resend.
    for (const std::string& id : {notice, other}) {
        m_store->sendWMemora(id, "20240401100100000");
    }
    AddError("2", notice, kBob, "20240401100500000");
    AddError("1", other, "", "20240401100600000");
    auto dlg = Open<CMailErrorDlg>();
    auto* list = Find<CSortListCtrl>(dlg.get(), "errorList");
    Click(dlg.get(), "resendButton");  // nothing selected: only the message
    list->selectAll();
    Click(dlg.get(), "resendButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>(2, QStringLiteral("再送設定しました")));
    // The message of the kind "2" record goes back to 1, while that of the kind "1" record stays
    // at 2 although its row was selected too. The error records themselves stay, in the list and
    // in the table.
    EXPECT_EQ(QueryValue("SELECT wrt_send FROM memora WHERE memora_id = ?id", {{"id", notice}}), "1");
    EXPECT_EQ(QueryValue("SELECT wrt_send FROM memora WHERE memora_id = ?id", {{"id", other}}), "2");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), "2");
}

TEST_F(MailErrorListTest, DeleteRemovesOnlyTheRowsWhoseRecordWasDeleted)
{
    // The day is one digit after a fixed "0", so this way of building dates works up to day 9.
    for (int day = 1; day <= 5; ++day) {
        AddError("1", "", "", "2024040" + std::to_string(day) + "100000000");
    }
    auto dlg = Open<CMailErrorDlg>();
    auto* list = Find<CSortListCtrl>(dlg.get(), "errorList");
    for (int row = 1; row <= 3; ++row) {  // days 4, 3 and 2
        list->topLevelItem(row)->setSelected(true);
    }
    Click(dlg.get(), "deleteButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("履歴削除しました")});
    EXPECT_EQ(Column(list, CMailErrorDlg::Date),
              (QStringList{QStringLiteral("2024年04月05日 10時00分"), QStringLiteral("2024年04月01日 10時00分")}));
    // The eighth character is the last digit of the day: 20240401 gives 1 and 20240405 gives 5, so
    // "15" means days 1 and 5 are left.
    EXPECT_EQ(QueryValue("SELECT group_concat(substr(error_date, 8, 1), '') FROM mail_error"), "15");

    // A record the store refuses to delete stays in the list, and the message says so.
    AddError("1", "", "", "20240406100000000");
    {
        // A connection of its own, living only in this block, adds a trigger that aborts the
        // deletion of the 5 April record and lets the others go.
        CMdbAccess db(StorePath(), StoreConnectText(Password()));
        ASSERT_EQ(db.updateMdb("CREATE TRIGGER injected BEFORE DELETE ON mail_error WHEN OLD.error_date LIKE "
                               "'20240405%' BEGIN SELECT RAISE(ABORT, 'x'); END"),
                  0);
    }
    // A new screen, because the first list was filled before the 6 April record was added. It
    // holds days 6, 5 and 1; two are deleted and one is refused.
    auto second = Open<CMailErrorDlg>();
    auto* secondList = Find<CSortListCtrl>(second.get(), "errorList");
    secondList->selectAll();
    Click(second.get(), "deleteButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("1件の履歴を削除できませんでした。データベースに書き込めません。"));
    EXPECT_EQ(Column(secondList, CMailErrorDlg::Date), QStringList{QStringLiteral("2024年04月05日 10時00分")});
}

TEST_F(MailErrorListTest, TheWindowNeverShrinksBelowItsFirstSizeAndTheButtonsStayCentred)
{
    auto dlg = Open<CMailErrorDlg>();
    const QPoint endButton = Find<QPushButton>(dlg.get(), "endButton")->pos();
    const QSize first = dlg->size();
    EXPECT_EQ(dlg->minimumSize(), first);
    dlg->resize(first.width() - 100, first.height() - 50);
    EXPECT_EQ(dlg->size(), first);

    // The odd 201 changes whether the width is even or odd, so the rounding in width / 2 is put to
    // use.
    dlg->resize(first.width() + 201, first.height() + 100);
    const int width = first.width() + 201;
    const int height = first.height() + 100;
    // The window may reach its new size only after events have run, so this waits before any child
    // is measured.
    QTRY_COMPARE(dlg->size(), QSize(width, height));
    auto* list = Find<CSortListCtrl>(dlg.get(), "errorList");
    auto* resend = Find<QPushButton>(dlg.get(), "resendButton");
    auto* remove = Find<QPushButton>(dlg.get(), "deleteButton");
    EXPECT_EQ(list->width(), width - 2 * list->x());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The list ends 55 pixels
    // above the lower edge and the buttons start at 50, which leaves 5 between them.
    EXPECT_EQ(list->geometry().bottom() + 1, height - 55);
    // At a width of 1001 the middle is 500: the left button ends before 499 and the right one
    // starts at 501, two pixels apart.
    EXPECT_EQ(resend->x() + resend->width(), width / 2 - 1);
    EXPECT_EQ(remove->x(), width / 2 + 1);
    EXPECT_EQ(resend->y(), height - 50);
    EXPECT_EQ(remove->y(), height - 50);
    EXPECT_EQ(Find<QPushButton>(dlg.get(), "endButton")->pos(), endButton);
}

}  // namespace
