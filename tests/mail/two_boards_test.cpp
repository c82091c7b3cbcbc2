// Two boards (two processes, test_board) on one PostgreSQL store with a real Exim and Dovecot: a
// thousand messages written from both sides (a fifth of them to users with a phone address, the
// rest to one without, whose notices are given up at once) and phone commands in the mailbox; the
// board that owns
// the mail is killed (SIGKILL) in the middle of its notices, the other takes over, and every notice
// is delivered and every command carried out exactly once.
//
// The one case no design closes: the killed board's SMTP server had accepted a notice and the
// board died before the store recorded it. Its claim ends after the lease and the other board
// sends that notice again; the test allows this for at most one notice, one the killed board had
// claimed and not recorded (the new-message notifier has one in flight at a time), and for
// nothing else.

#include "mail/MailTestSupport.h"
#include "mail/PhoneMails.h"
#include "peers/Pop3Server.h"
#include "peers/SmtpServer.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kIdA = "0000000000000A01";
constexpr const char* kIdB = "0000000000000B02";
constexpr const char* kIdC = "0000000000000C03";  // no phone address
constexpr int kMessagesPerBoard = 500;
constexpr int kCommands = 40;  // half before the kill, half after
constexpr const char* kPeriodMs = "200";
constexpr const char* kLeaseSeconds = "3";

// One board process, killed (SIGKILL) when it goes.
class BoardProcess {
public:
    BoardProcess(const std::string& conninfo, const char* writer, const char* recipient)
    {
        const std::string count = std::to_string(kMessagesPerBoard);
        std::vector<std::string> args = {MEMORA_TEST_BOARD, conninfo, writer, recipient, kIdC, count, kPeriodMs, kLeaseSeconds};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BoardProcess() { Kill(); }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
};

class TwoBoardsTest : public StoreTest {
protected:
    StoreBackend Backend() const override { return StoreBackend::Postgres; }

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_pop.Start()) << m_pop.GetError();
        ASSERT_TRUE(m_smtp.Start()) << m_smtp.GetError();
        m_store->setDefault(MailboxSettings(m_pop, m_smtp));
        m_store->saveUser(kIdA, Sjis(u8"ユーザA"), "a@phone.test", 1);
        m_store->saveUser(kIdB, Sjis(u8"ユーザB"), "b@phone.test", 2);
        m_store->saveUser(kIdC, Sjis(u8"ユーザC"), "", 3);
    }

    // The board's conninfo, named so that the owner can be told from the server's lock table.
    std::string Conninfo(const char* name) const
    {
        return TestCluster()->SocketConninfo(m_database->Name()) + " application_name=" + name;
    }

    // The application name of the board holding the mail owner lock; "<none>" while none does.
    std::string Owner()
    {
        return QueryValue("SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                          "WHERE l.locktype = 'advisory' AND l.objid = 1835363696 AND l.granted");
    }

    void AddCommands(int from, int to)
    {
        const std::string subject = JisWord(Sjis(u8"作成") + Sjis(u8"：") + Sjis(u8"ユーザB"));
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(m_pop.AddMail(PhoneMail("a@phone.test", subject, "Thu, 17 Jul 2008 08:30:15 +0900",
                                                JisBody("command-" + std::to_string(i)), "X-Number: " + std::to_string(i) + "\r\n")));
        }
    }

    // A count, on one connection of the test's own (a connection per look would cost more than
    // the boards' work).
    int Count(const std::string& sql)
    {
        if (!m_db)
            m_db = Connect();
        RowList rows;
        if (m_db->selectMdb(sql, rows) != 1 || rows.front().empty())
            return -1;
        const int count = std::stoi(rows.front().begin()->second);
        CMdbAccess::releaseVector(rows);
        return count;
    }

    // Looks every quarter second until done() or the limit; the last answer of done().
    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return done();
            std::this_thread::sleep_for(250ms);
        }
        return true;
    }

    // How many notices each message's id came in (the tag of a new-message notice).
    std::map<std::string, int> NoticesById()
    {
        std::map<std::string, int> counts;
        for (const ReceivedMail& mail : m_smtp.GetMails()) {
            const std::size_t tag = mail.data.find("MEMORA-ID#");
            if (tag == std::string::npos)
                continue;
            const std::size_t begin = tag + 10;
            ++counts[mail.data.substr(begin, mail.data.find(']', begin) - begin)];
        }
        return counts;
    }

    CPop3Server m_pop;
    CSmtpServer m_smtp;
    std::unique_ptr<CMdbAccess> m_db;
};

TEST_F(TwoBoardsTest, TheOwnerKilledMidPassLeavesNothingLostOrDoubled)
{
    const auto begin = std::chrono::steady_clock::now();
    AddCommands(0, kCommands / 2);
    BoardProcess first(Conninfo("first"), kIdA, kIdB);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitUntil([&] { return Owner() == "first"; }, 20s)) << Owner();
    BoardProcess second(Conninfo("second"), kIdB, kIdA);
    ASSERT_TRUE(second.Started());

    // Both boards write; the first one's notices are under way when it is killed.
    const int total = 2 * kMessagesPerBoard + kCommands;
    ASSERT_TRUE(WaitUntil(
        [&] { return Count("SELECT count(*) FROM memora WHERE from_id = '" + std::string(kIdA) + "' AND memora NOT LIKE 'command-%'")
                         >= kMessagesPerBoard
                     && Count("SELECT count(*) FROM memora WHERE wrt_send = '2'") >= 50; },
        60s));
    EXPECT_EQ(Owner(), "first");
    const int sentBeforeKill = Count("SELECT count(*) FROM memora WHERE wrt_send = '2'");
    first.Kill();
    const auto killed = std::chrono::steady_clock::now();
    // The notices the killed board had claimed and not recorded (nothing here is resent later).
    std::set<std::string> inFlight;
    for (const FieldMap& row : Query("SELECT memora_id FROM memora WHERE wrt_send = '1' AND wrt_send_date IS NOT NULL"))
        inFlight.insert(FieldValue(row, "memora_id"));
    ASSERT_TRUE(WaitUntil([&] { return Owner() == "second"; }, 10s)) << Owner();
    const auto takeover = std::chrono::steady_clock::now() - killed;
    AddCommands(kCommands / 2, kCommands);

    ASSERT_TRUE(WaitUntil(
        [&] { return Count("SELECT count(*) FROM memora") == total
                     && Count("SELECT count(*) FROM memora WHERE wrt_send NOT IN ('2', '3')") == 0; },
        90s))
        << Count("SELECT count(*) FROM memora") << " messages, "
        << Count("SELECT count(*) FROM memora WHERE wrt_send NOT IN ('2', '3')") << " notices not done, "
        << Count("SELECT count(*) FROM mail") << " mailbox ids taken or claimed, "
        << Count("SELECT count(*) FROM mail_error") << " mail errors, last: "
        << QueryValue("SELECT error_msg FROM mail_error ORDER BY error_no DESC LIMIT 1") << "; written by the first "
        << Count("SELECT count(*) FROM memora WHERE from_id = '" + std::string(kIdA) + "' AND memora NOT LIKE 'command-%'")
        << ", by the second " << Count("SELECT count(*) FROM memora WHERE from_id = '" + std::string(kIdB) + "'");

    // Every notice delivered; one at the most twice (the kill's unclosable window). Those
    // without an address are given up.
    const std::string toC = "to_id = '" + std::string(kIdC) + "'";
    EXPECT_EQ(Count("SELECT count(*) FROM memora WHERE " + toC + " AND wrt_send = '3'"),
              Count("SELECT count(*) FROM memora WHERE " + toC));
    const auto notices = NoticesById();
    int doubled = 0;
    const RowList addressed = Query("SELECT memora_id FROM memora WHERE NOT " + toC);
    for (const FieldMap& row : addressed) {
        const auto found = notices.find(FieldValue(row, "memora_id"));
        ASSERT_NE(found, notices.end()) << "no notice for " << FieldValue(row, "memora_id");
        EXPECT_LE(found->second, 2) << FieldValue(row, "memora_id");
        if (found->second == 2) {
            EXPECT_EQ(inFlight.count(found->first), 1u) << found->first << " was not in flight at the kill";
        }
        doubled += found->second - 1;
    }
    EXPECT_LE(doubled, 1);
    EXPECT_EQ(notices.size(), addressed.size());
    // Every command carried out once, and taken for good.
    for (int i = 0; i < kCommands; ++i) {
        EXPECT_EQ(Count("SELECT count(*) FROM memora WHERE memora = 'command-" + std::to_string(i) + "\r\n'"), 1) << i;
    }
    EXPECT_EQ(Count("SELECT count(*) FROM mail WHERE read_date NOT LIKE 'claim:%'"), kCommands);
    EXPECT_EQ(m_pop.GetMails().size(), static_cast<std::size_t>(kCommands));
    std::printf("two boards: %d notices sent before the kill, takeover after %lld ms, %d sent twice, %lld ms in all\n",
                sentBeforeKill, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(takeover).count()),
                doubled,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()));
}

}  // namespace
