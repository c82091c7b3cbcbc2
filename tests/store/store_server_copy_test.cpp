// Moving a store file into an empty PostgreSQL database: every row with its ids, NULLs and texts,
// the id counters, and nothing at all when any row cannot go.

#include "StoreFixture.h"

#include "store/MemoraConf.h"
#include "store/StoreServerCopy.h"

#include <sys/wait.h>

#include <cstdio>

namespace {

// Gives each test a freshly created, uniquely named database on the shared test cluster, next to
// the store file that StoreTest sets up. Tests fill m_store, run the copy through Copy() or the
// command-line tool, and then judge the outcome by its result code, the text in m_report or the
// tool's output, and what the database holds afterwards. Contents() flattens a store into one
// string through the ordinary CDataStore calls, so the file and the server can be compared with a
// single equality.
class StoreServerCopyTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Static, so the number keeps rising across tests in one process: the first gets copy_1,
        // the next copy_2, and a name is not reused even if an earlier drop failed.
        static int counter = 0;
        m_target = "copy_" + std::to_string(++counter);
        ASSERT_NE(TestCluster(), nullptr);
        ASSERT_TRUE(TestCluster()->Exec("CREATE DATABASE " + m_target)) << TestCluster()->GetError();
        m_server = {TestCluster()->SocketConninfo(m_target)};
    }
    void TearDown() override
    {
        StoreTest::TearDown();
        // PostgreSQL refuses to drop a database that still has sessions; FORCE ends them, so a
        // connection left open by a failed test does not keep the database alive.
        EXPECT_TRUE(TestCluster()->Exec("DROP DATABASE " + m_target + " WITH (FORCE)"));
    }

    StoreServerCopyResult Copy()
    {
        // The report is a member, so it is emptied first; otherwise a text check could match lines
        // from an earlier copy.
        m_report.clear();
        return CopyStoreToServer(StorePath(), Password(), m_server, m_report);
    }

    // What a store holds, as its users would see it and as the workers' queues read it.
    static std::string Contents(CDataStore& store)
    {
        // Rows are appended in the order the store returns them, so a changed sort order makes the
        // strings differ just as a changed value does.
        std::string text;
        RowList rows;
        store.getUserList(rows);
        for (const FieldMap& row : rows) {
            std::string name;
            std::string mail;
            store.getUser(FieldValue(row, "user_id"), name, mail);
            text += FieldValue(row, "user_id") + "=" + name + "<" + mail + ">" +
                    std::to_string(store.isAdmin(FieldValue(row, "user_id"))) + ";";
        }
        for (const char* user : {kAnn, kBob, kCy}) {
            store.getRecvRireki(user, rows);
            for (const FieldMap& row : rows) {
                text += FieldValue(row, "memora_id") + ":" + FieldValue(row, "memora") + "/" +
                        FieldValue(row, "ret_read_date") + ";";
            }
        }
        store.getSendWMemora(rows);
        // Only the number of rows enters the text here, as for the receive log below; a difference
        // inside those rows would not show in the comparison.
        text += "due " + std::to_string(rows.size()) + ";";
        store.getMailErrorList(rows);
        for (const FieldMap& row : rows) {
            text += "error " + FieldValue(row, "error_no") + FieldValue(row, "memora_id") + FieldValue(row, "address") + ";";
        }
        store.getRecvLogList(rows);
        text += "log " + std::to_string(rows.size()) + ";";
        FieldMap settings;
        store.getDefault(settings);
        for (const auto& [key, value] : settings) {
            text += key + "=" + value + ";";
        }
        text += std::to_string(store.existUID("uid-1"));
        return text;
    }

    std::string m_target;
    MdbServer m_server;
    std::string m_report;
};

TEST_F(StoreServerCopyTest, EveryRowArrivesWithItsIdsAndTheCountersGoOn)
{
    SaveUsers();
    m_store->setAdmin(kBob, "\xFB\xFC\x8B\xB4\x87\x40", "", 2);  // 髙橋①
    m_store->addMemora(kAnn, kBob, "20240401100000000", "\x93\x60\x8C\xBE\r\n\x5C", true);
    m_store->addMemora(kBob, kAnn, "20240401110000000", "", false);
    m_store->addMemora(kCy, kBob, "20240401120000000", "purged", false);
    // Message 3 disappears only once both its sender and its receiver have deleted it. Message 1
    // is deleted by its receiver alone and stays, which leaves the two rows the report must name.
    m_store->deleteSentMemora(kCy);
    m_store->deleteRecvMemora(kBob);  // the newest id is gone: the counter must skip it
    m_store->readMemora("2", "20240401130000000");
    m_store->addUID("uid-1");
    m_store->setMailError2("smtp.example.jp", "25", "20240401140000000", "refused");
    m_store->setMailError("3", "1", kAnn, "ann@example.jp", "smtp.example.jp", "25", "20240401150000000", "x");
    m_store->addRecvLog("20240401160000000", "x@example.jp", "s", "1", "");
    m_store->setDefault({{"mail_address", "board@example.jp"}, {"window_left", ""}});
    const std::string before = Contents(*m_store);

    ASSERT_EQ(Copy(), StoreServerCopyResult::Copied) << m_report;
    EXPECT_NE(m_report.find("memora: 2 rows"), std::string::npos) << m_report;

    // The same location with only the server filled in makes CDataStore open the copied database
    // instead of the file.
    StoreLocation onServer = m_location;
    onServer.server = m_server;
    CDataStore server(onServer);
    ASSERT_TRUE(server.IsOpen());
    EXPECT_EQ(Contents(server), before);
    ASSERT_EQ(server.addMemora(kAnn, kCy, "20240402100000000", "next", false), 0);
    RowList rows;
    ASSERT_EQ(server.getRecvRireki(kCy, rows), 0);
    // Ids 1 to 3 were handed out and 3 is gone. A counter restarted from the highest surviving id,
    // 2, would give 3 again; carrying the counter over gives 4.
    EXPECT_EQ(FieldValue(rows.front(), "memora_id"), "4");
    // The user list keeps its tie-break: Bob's row was rewritten last and still comes second.
    server.getUserList(rows);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(FieldValue(rows[1], "user_id"), kBob);

    // The first copy's tables are still there, so a second one is refused instead of mixing rows.
    EXPECT_EQ(Copy(), StoreServerCopyResult::NotEmpty);
}

TEST_F(StoreServerCopyTest, ARowThatCannotGoLeavesTheDatabaseEmpty)
{
    SaveUsers();
    // A good row comes before the bad one, so the check for an empty database also covers rows
    // that could have been written before the failure.
    m_store->addMemora(kAnn, kBob, "20240401100000000", "fine", false);
    // 0x82 is the first byte of a two-byte Shift_JIS character; with no second byte it has no
    // Unicode form to send to the server.
    m_store->addMemora(kAnn, kBob, "20240401110000000", "\x82", false);  // half a character
    EXPECT_EQ(Copy(), StoreServerCopyResult::WriteFailed);
    EXPECT_NE(m_report.find("memora"), std::string::npos) << m_report;
    CMdbAccess server(m_server);
    EXPECT_EQ(CheckEmptyDatabase(server), StoreCreateResult::Created) << "no table left behind";

    // One side is broken at a time, so the result must tell which: here the server is reachable
    // and the password is wrong, below the password is right and the connection fails.
    EXPECT_EQ(CopyStoreToServer(StorePath(), "not the password", m_server, m_report),
              StoreServerCopyResult::StoreNotOpen);
    EXPECT_EQ(CopyStoreToServer(StorePath(), Password(), {"host=127.0.0.1 port=1 dbname=x sslmode=disable"}, m_report),
              StoreServerCopyResult::ServerNotOpen);
}

// The tool as an administrator runs it: the copy, and the lines for memora.conf.
TEST_F(StoreServerCopyTest, ToolCopiesTheInstallationsStoreOnce)
{
    SaveUsers();
    // Closes the test's own connection before the file is moved into the data directory, where the
    // tool looks for it under --base.
    m_store.reset();
    ASSERT_EQ(WriteMemoraConf(m_dir.File(kConfFileName), {Password(), "sim"}), ConfStatus::Ok);
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("data")));
    std::filesystem::rename(StorePath(), JoinStorePath(m_dir.File("data"), kStoreFileName));
    // The quotes keep the conninfo, which contains spaces, as one shell argument; 2>&1 brings
    // error lines into the same pipe, so both kinds of message can be checked.
    const std::string command = std::string(MEMORA_STORE_COPY) + " --base " + m_dir.Path() + " --conninfo '" +
                                m_server.conninfo + "' 2>&1";
    const auto run = [&command](std::string& output) {
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[256];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        const int status = pipe != nullptr ? ::pclose(pipe) : -1;
        // pclose returns a wait status, not the exit code. A tool killed by a signal, or a pipe
        // that never opened, gives -1, which matches neither expected code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string output;
    ASSERT_EQ(run(output), 0) << output;
    EXPECT_NE(output.find("user: 3 rows"), std::string::npos) << output;
    EXPECT_NE(output.find("backend=postgresql\nconninfo=" + m_server.conninfo), std::string::npos) << output;
    EXPECT_EQ(run(output), 1) << output;
    EXPECT_NE(output.find("has tables already"), std::string::npos) << output;
}

} // namespace
