// A backup restored while the board runs, as the people at the screen see it: the message writing
// screen, already open when the restore happens, writes into the restored store, and the recipient
// finds the message there beside what the backup held, without what the backup never had.

#include "ui/user/DetailScreenSupport.h"

#include "store/StoreCopy.h"
#include "store/StoreRestore.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/MessageWriteDlg.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <memory>

namespace {

class RestoreTest : public DetailScreenTest {};

TEST_F(RestoreTest, AMessageWrittenAfterARestoreLandsInTheRestoredStoreAndIsShownFromThere)
{
    AddMessage(kCy, kBob, "20240301080000000", "in the backup");
    const std::string backup = m_dir.File("backup.mdb");
    StoreTableCounts counts;
    ASSERT_EQ(CopyStoreFile(StorePath(), backup, Password(), counts), StoreCopyResult::Copied);
    AddMessage(kCy, kBob, "20240301083000000", "not in the backup");

    auto writer = std::make_unique<CMessageWriteDlg>(kAnn);
    writer->SetClock(FixedClock(2024, 3, 1, 9, 30));
    writer->show();
    const StoreRestoreOutcome restored = RestoreStoreFile(m_location, backup);
    ASSERT_EQ(restored.result, StoreRestoreResult::Restored);

    Child<QPlainTextEdit>(writer.get(), "messageEdit")->setPlainText(QStringLiteral("after the restore"));
    QListWidget* list = Child<QListWidget>(writer.get(), "recipientList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());  // Bob
    ClickButton(writer.get(), "sendButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("伝言しました")});
    writer.reset();

    PutCard(kBob);
    auto received = std::make_unique<CMessageCheckDlg>(kBob);
    received->SetClock(FixedClock(2024, 3, 1, 12, 0));
    received->show();
    const QString shown = Child<QPlainTextEdit>(received.get(), "newBox")->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("[Ann] さんからの伝言\nafter the restore"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("in the backup"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("not in the backup"))) << shown.toStdString();

    // The former store, kept beside it, has what the backup lacked and nothing written since.
    CMdbAccess kept(m_dir.File(restored.keptCopy), StoreConnectText(Password()));
    RowList rows;
    ASSERT_EQ(kept.selectMdb("SELECT memora FROM memora ORDER BY memora_id", rows), 2);
    EXPECT_EQ(FieldValue(rows[1], "memora"), "not in the backup");
}

}  // namespace
