// The top and simple screens on a store server: a message written on another board shows at once
// (listened for, not read again later), also after the listener's connection was lost; the
// screens' units share one kept connection; a connection lost between two of them is connected
// anew, and a server that cannot be reached is reported as the store failure it is.

#include "ui/user/DetailScreenSupport.h"

#include "store/NewMessageListener.h"
#include "ui/common/ColorControls.h"
#include "ui/user/SimpleMainDlg.h"
#include "ui/user/TopDlg.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <memory>

namespace {

const QString kNew = QStringLiteral("新着伝言があります。");
const QString kNone = QStringLiteral("新着伝言はありません。");
// A fraction of the card wait screen's tick; a screen that only read at its start never shows it.
constexpr int kAtOnceMs = 1000;
// The listener's first retry (1 s) and its connection.
constexpr int kAfterRetryMs = 5000;

class ScreensOnServerTest : public DetailScreenTest {
protected:
    StoreBackend Backend() const override { return StoreBackend::Postgres; }

    std::unique_ptr<CTopDlg> ShowTop()
    {
        auto screen = std::make_unique<CTopDlg>(kAnn);
        screen->show();
        return screen;
    }

    static QString State(CTopDlg& screen) { return Child<CColorStatic>(&screen, "messageStateLabel")->text(); }

    // Another board writes a message to Ann.
    void WriteElsewhere(const std::string& text)
    {
        ASSERT_EQ(Open()->addMemora(kBob, kAnn, "20240401120000000", text, false), 0);
    }

    // Ends the connections of the test's database that `which` selects, and waits until they are gone.
    void Terminate(const std::string& which)
    {
        ASSERT_TRUE(TestCluster()->Exec("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = '" +
                                        m_database->Name() + "' AND " + which))
            << TestCluster()->GetError();
    }
    static std::string Listener() { return "application_name = '" + std::string(kListenerName) + "'"; }
    static std::string StoreConnections() { return "application_name <> '" + std::string(kListenerName) + "'"; }

    // The server processes of the store connections, as "pid,pid", but those in `except`.
    std::string StoreBackends(const std::string& except = {})
    {
        return QueryValue("SELECT string_agg(CAST(pid AS TEXT), ',') AS pids FROM pg_stat_activity "
                          "WHERE datname = current_database() AND pid <> pg_backend_pid() AND " +
                          StoreConnections() + (except.empty() ? "" : " AND pid NOT IN (" + except + ")"));
    }

    // Waits until the screen's listener has subscribed on the server.
    void AwaitListener()
    {
        QTRY_COMPARE_WITH_TIMEOUT(QueryValue("SELECT count(*) AS n FROM pg_stat_activity WHERE datname = current_database() "
                                             "AND " + Listener() + " AND state = 'idle' AND query LIKE 'LISTEN %'"),
                                  std::string("1"), kAfterRetryMs);
    }

    void AllowConnections(bool allow)
    {
        ASSERT_TRUE(TestCluster()->Exec("ALTER DATABASE " + m_database->Name() + " ALLOW_CONNECTIONS " +
                                        (allow ? "true" : "false")))
            << TestCluster()->GetError();
    }
};

TEST_F(ScreensOnServerTest, AMessageWrittenOnAnotherBoardShowsOnTheOpenTopScreenAtOnce)
{
    auto screen = ShowTop();
    ASSERT_EQ(State(*screen), kNone);
    AwaitListener();
    WriteElsewhere("hello");
    QTRY_COMPARE_WITH_TIMEOUT(State(*screen), kNew, kAtOnceMs);
}

// A message written while the listener's connection was lost shows once it listens again.
TEST_F(ScreensOnServerTest, TheTopScreenListensAgainAfterItsListenerWasLost)
{
    auto screen = ShowTop();
    ASSERT_EQ(State(*screen), kNone);
    AwaitListener();
    Terminate(Listener());
    WriteElsewhere("while nobody listened");
    QTRY_COMPARE_WITH_TIMEOUT(State(*screen), kNew, kAfterRetryMs);
    AwaitListener();
}

TEST_F(ScreensOnServerTest, AMessageWrittenOnAnotherBoardShowsOnTheSimpleScreenAtOnce)
{
    m_store->setSimpleMode();
    auto window = std::make_unique<CSimpleMainDlg>();
    window->show();
    auto* received = Child<QPlainTextEdit>(window.get(), "receivedEdit");
    QTRY_COMPARE(received->toPlainText(), QStringLiteral("伝言はありません。"));
    AwaitListener();
    WriteElsewhere("for the simple window");
    QTRY_VERIFY_WITH_TIMEOUT(received->toPlainText().contains(QStringLiteral("for the simple window")), kAtOnceMs);
    // Shown is read, as for a card laid down.
    EXPECT_EQ(QueryValue("SELECT count(*) AS n FROM memora WHERE ret_read_date IS NULL"), "0");
}

TEST_F(ScreensOnServerTest, TheScreensUnitsShareOneKeptConnection)
{
    const std::string fixture = StoreBackends();  // the test's own connection
    ShowTop().reset();
    const std::string kept = StoreBackends(fixture);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept.find(','), std::string::npos) << kept;
    ShowTop().reset();
    ShowTop().reset();
    EXPECT_EQ(StoreBackends(fixture), kept);
}

TEST_F(ScreensOnServerTest, ALostConnectionIsConnectedAnewAndAnUnreachableServerIsAStoreFailure)
{
    AddMessage(kBob, kAnn, "20240401100000000", "unread");
    EXPECT_EQ(State(*ShowTop()), kNew);
    // Lost between two screens: the next one connects anew and reads, from its first read on.
    Terminate(StoreConnections());
    auto next = ShowTop();
    EXPECT_TRUE(Child<QLabel>(next.get(), "greetingLabel")->text().startsWith(QStringLiteral("Ann さん")));
    EXPECT_EQ(State(*next), kNew);
    // Lost, and no connection is taken: reported like any store that cannot be read.
    AllowConnections(false);
    Terminate(StoreConnections());
    EXPECT_EQ(State(*ShowTop()),
              QStringLiteral("データファイルを読み込めませんでした。\nファイルとディレクトリの権限、ディスクの空きを確認してください。"));
    AllowConnections(true);
    EXPECT_EQ(State(*ShowTop()), kNew);
}

}  // namespace
