// The migration's progress window and the migration stage of start-up.

#include "../UiTestSupport.h"

#include "store/Migration.h"
#include "ui/common/Controls.h"
#include "ui/common/MigrationDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Bounds the worker's wait: if the window never shows the expected progress, the work still ends
// after 20 seconds and the test fails instead of hanging.
constexpr auto kWorkLimit = std::chrono::seconds(20);

class MigrationDlgTest : public ScreenTest {
protected:
    std::string MasterPath() const { return m_dir.File(kMasterFileName); }
    // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
    // runs on.
    void MakeMaster(const std::string& password)
    {
        ASSERT_EQ(CreateStoreFile(MasterPath(), password), StoreCreateResult::Created);
    }
};

TEST_F(MigrationDlgTest, ShowsItsTextsWithTheLabelAndWithoutTheBar)
{
    CMigrationDlg window;
    window.show();
    EXPECT_EQ(window.TemplateId(), 144);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("QRVミルファ ～ データ移行中"));
    EXPECT_EQ(window.findChild<QLabel*>("migratingLabel")->text(), QString::fromUtf8("データの移行中．．．"));
    EXPECT_EQ(window.findChild<QLabel*>("pleaseWaitLabel")->text(), QString::fromUtf8("しばらくお待ちください"));
    auto* status = qobject_cast<QLabel*>(FindControl(&window, 1055));
    auto* bar = qobject_cast<QProgressBar*>(FindControl(&window, 1053));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(status->text(), QString::fromUtf8("メール送信中"));
    EXPECT_TRUE(status->isVisible());
    // No progress has been reported yet, so the bar is hidden while the label already shows its
    // initial text.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(window.IsScreenTimerActive());
}

// The work waits on its thread until the window has shown its progress; meanwhile Escape must
// not end the window.
TEST_F(MigrationDlgTest, ShowsTheProgressOfTheWorkAndEndsWhenItEnds)
{
    CMigrationDlg window;
    // Set by the watcher on the window's thread and read by the work on its own thread, hence
    // atomic.
    std::atomic<bool> shown{false};
    bool survivedEscape = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* status = qobject_cast<QLabel*>(FindControl(&window, 1055));
        auto* bar = qobject_cast<QProgressBar*>(FindControl(&window, 1053));
        // Text and progress arrive through two calls, so a tick may fall between them. The check
        // waits until the text, the visible bar and 40 of 100 are there together.
        if (!shown && status->text() == QString::fromUtf8("伝言") && bar->isVisible() &&
            bar->value() == 40 && bar->maximum() == 100) {
            QTest::keyClick(&window, Qt::Key_Escape);
            survivedEscape = window.isVisible();
            // Set last, because it releases the work. Set before the Escape, it could let the
            // window end by itself and blur what survivedEscape says.
            shown = true;
        }
    });
    watcher.start(10);

    // Run() returns when the work has ended, and keeps handling events until then; without that
    // the watcher's timer would not fire.
    const MigrationResult result = window.Run([&](IMigrationProgress& progress) {
        progress.OnStepText("伝言");
        progress.OnStepProgress(40, 100);
        const auto limit = std::chrono::steady_clock::now() + kWorkLimit;
        while (!shown && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        progress.OnStepEnd();
        MigrationResult done;
        done.outcome = MigrationOutcome::Migrated;
        return done;
    });

    EXPECT_TRUE(shown);
    EXPECT_TRUE(survivedEscape);
    EXPECT_EQ(result.outcome, MigrationOutcome::Migrated);
    // A result of 1 is QDialog's accepted code, so the window was not ended by the Escape, which
    // would reject it.
    EXPECT_EQ(window.result(), 1);
    EXPECT_FALSE(window.isVisible());
    // The window outlives its run (under the refusal box, say): its timers have ended with it.
    EXPECT_FALSE(window.IsScreenTimerActive());
    EXPECT_FALSE(window.IsCardTimerActive());
}

TEST_F(MigrationDlgTest, StartUpWithoutMasterGoesStraightOn)
{
    EXPECT_TRUE(RunStartupMigration(m_location, nullptr));
    EXPECT_TRUE(CMessageBox::History().empty());
}

TEST_F(MigrationDlgTest, StartUpMigratesAndGoesOnWithTheNewStore)
{
    SaveUsers();
    // The fixture lets go of its store object first, so the migration does not run beside it.
    m_store.reset();
    MakeMaster(kTestPassword);

    EXPECT_TRUE(RunStartupMigration(m_location, nullptr));

    EXPECT_TRUE(CMessageBox::History().empty());
    // A finished migration leaves no master file, while the refused one below leaves it in place.
    EXPECT_FALSE(fs::exists(MasterPath()));
    CDataStore reopened(m_location);
    // Looked up through a newly opened store, so the answer comes from the migrated file and not
    // from an object that was open before.
    EXPECT_EQ(reopened.findUser(kCy), 0);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora_migration"), "1");
}

TEST_F(MigrationDlgTest, RefusedMigrationSaysWhyAndGoesOnWithTheOldStore)
{
    // Made under another password than the one the migrating test uses, so the master cannot be
    // opened with the location's password.
    MakeMaster("x'FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100'");

    // True even though nothing was migrated: a refusal costs the user one box, whose text names
    // the password and says that the old data is used.
    EXPECT_TRUE(RunStartupMigration(m_location, nullptr));

    ASSERT_EQ(BoxTexts().size(), 1U);
    EXPECT_TRUE(BoxTexts()[0].contains(QString::fromUtf8("パスワード")));
    EXPECT_TRUE(BoxTexts()[0].contains(QString::fromUtf8("以前のデータのまま起動します。")));
    EXPECT_TRUE(fs::exists(MasterPath()));
}

TEST_F(MigrationDlgTest, StoreThatDoesNotOpenStopsStartUp)
{
    MakeMaster(kTestPassword);

    // The wrong password is in the location itself. With no readable store to fall back on,
    // start-up has to stop, and the box names the store's file.
    EXPECT_FALSE(RunStartupMigration({m_dir.Path(), "wrong password"}, nullptr));

    ASSERT_EQ(BoxTexts().size(), 1U);
    EXPECT_TRUE(BoxTexts()[0].contains(QString::fromUtf8("memora.mdb")));
}

}  // namespace
