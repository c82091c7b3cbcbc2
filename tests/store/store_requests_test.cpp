// The named store requests as the workers send them: argument pointers in the table's order, one
// connection per request or one kept for a window's requests, -1 for anything that is not a request.

#include "SmallDisk.h"
#include "StoreFixture.h"

#include "runtime/DateTime.h"
#include "store/StoreRequests.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {


class StoreRequestsTest : public AnyStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        SaveUsers();
        m_store.reset();
    }

    int Request(const char* name, std::vector<void*> args)
    {
        return RunStoreRequest(m_location, name, args.data());
    }
};

TEST_P(StoreRequestsTest, NamesOutsideTheTableAnswerMinusOneAndTouchNothing)
{
    std::string uid = "uid-1";
    for (const char* name : {"", "adduid", "addUID ", " addUID", "addUIDs", "OnStoreRequest"}) {
        EXPECT_EQ(Request(name, {&uid}), -1) << '"' << name << '"';
    }
    EXPECT_EQ(RunStoreRequest(m_location, nullptr, std::vector<void*>{&uid}.data()), -1);
    EXPECT_EQ(RunStoreRequest(m_location, "addUID", nullptr), -1);
    EXPECT_EQ(Request("addUID", {nullptr}), -1);
    EXPECT_EQ(Request("getFeLiCaIDFromMail", {&uid, nullptr}), -1);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail"), "0");
}

TEST_P(StoreRequestsTest, UserAndSettingsRequests)
{
    std::string userId = kBob;
    std::string name = "keep";
    std::string mail = "keep";
    EXPECT_EQ(Request("getUser", {&userId, &name, &mail}), 0);
    EXPECT_EQ(name + " " + mail, "Bob bob@example.jp");
    userId = "1111222233334444";
    EXPECT_EQ(Request("getUser", {&userId, &name, &mail}), -1);
    EXPECT_EQ(name + " " + mail, "Bob bob@example.jp");

    RowList users;
    EXPECT_EQ(Request("getUserList", {&users}), 0);
    EXPECT_EQ(users.size(), 3U);
    ReleaseRows(users);
    EXPECT_TRUE(users.empty());

    FieldMap settings;
    EXPECT_EQ(Request("getDefault", {&settings}), -1);
    EXPECT_EQ(FieldValue(settings, "mail_resend"), "true");

    struct Case {
        const char* request;
        std::string text;
        int answer;
        const char* userId;
    };
    for (const Case& c : {Case{"getFeLiCaIDFromMail", "ann@example.jp", 0, kAnn},
                          Case{"getFeLiCaIDFromMail", "nobody@example.jp", -1, ""},
                          Case{"getFeLiCaIDFromName", "Bob", 0, kBob},
                          Case{"getFeLiCaIDFromName", "Bo", -1, ""}}) {
        std::string text = c.text;
        std::string found;
        EXPECT_EQ(Request(c.request, {&text, &found}), c.answer) << c.request << " " << c.text;
        EXPECT_EQ(found, c.userId) << c.request << " " << c.text;
    }
}

TEST_P(StoreRequestsTest, MessageRequestsThroughBothQueues)
{
    std::string from = kAnn;
    std::string to = kBob;
    std::string date = "20240401090000000";
    std::string text = "hello";
    bool readNotice = true;
    EXPECT_EQ(Request("addMemora", {&from, &to, &date, &text, &readNotice}), 0);
    char noNotice = 0;  // any one-byte flag
    EXPECT_EQ(Request("addMemora", {&to, &from, &date, &text, &noNotice}), 0);
    EXPECT_EQ(QueryValue("SELECT group_concat(ret_send, '') FROM (SELECT ret_send FROM memora ORDER BY memora_id) AS ordered"), "10");

    RowList due;
    EXPECT_EQ(Request("getSendWMemora", {&due}), 0);  // the real clock: both are due
    ASSERT_EQ(due.size(), 2U);
    std::string id = FieldValue(due[0], "memora_id");
    std::string other = FieldValue(due[1], "memora_id");
    ReleaseRows(due);
    std::string past = "20240401090000001";
    std::string future = "29991231235959999";
    EXPECT_EQ(Request("sendWMemora", {&id, &past}), 0);
    EXPECT_EQ(Request("resendWMemora", {&other, &future}), 0);
    EXPECT_EQ(Request("getSendWMemora", {&due}), -1);
    EXPECT_EQ(Request("skipWMemora", {&other, &past}), 0);
    EXPECT_EQ(QueryValue("SELECT group_concat(wrt_send, '') FROM (SELECT wrt_send FROM memora ORDER BY memora_id) AS ordered"), "23");

    EXPECT_EQ(Request("getSendMemora", {&due}), -1);  // not read yet
    EXPECT_EQ(Request("readMemora", {&id, &past}), 0);
    EXPECT_EQ(Request("getSendMemora", {&due}), 0);
    ASSERT_EQ(due.size(), 1U);
    EXPECT_EQ(FieldValue(due[0], "from_mail"), "ann@example.jp");
    EXPECT_EQ(Request("resendMemora", {&id, &future}), 0);
    EXPECT_EQ(Request("getSendMemora", {&due}), -1);
    EXPECT_EQ(Request("sendMemora", {&id, &past}), 0);
    EXPECT_EQ(Request("skipMemora", {&other, &past}), 0);
    EXPECT_EQ(QueryValue("SELECT group_concat(ret_send, '') FROM (SELECT ret_send FROM memora ORDER BY memora_id) AS ordered"), "23");

    RowList history;
    std::string ann = kAnn;
    EXPECT_EQ(Request("getSendRireki", {&ann, &history}), 0);
    EXPECT_EQ(history.size(), 1U);
    EXPECT_EQ(Request("getRecvRireki", {&ann, &history}), 0);
    EXPECT_EQ(FieldValue(history[0], "user_name"), "Bob");
}

// The store file: opened with another key, moved, spoilt or replaced.
class StoreRequestsFileTest : public StoreRequestsTest {};

// The store on a disk filled to the brim (a real tmpfs): every write request answers -1 and
// changes nothing; with room again the same requests answer 0.
class FullDiskRequestsTest : public StoreRequestsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_disk.Mount(m_dir.Path())) << m_disk.GetError();
        StoreRequestsTest::SetUp();
    }

    // What the writes below could change.
    std::string Contents()
    {
        return QueryValue("SELECT (SELECT count(*) FROM memora) || '/' || (SELECT count(*) FROM mail) || '/' || "
                          "(SELECT count(*) FROM mail_error) || '/' || (SELECT group_concat(coalesce(ret_read_date, '') "
                          "|| ret_send || wrt_send, ',') FROM memora)");
    }

    CSmallDisk m_disk;
};

TEST_F(FullDiskRequestsTest, WritesAnswerMinusOneWhenNothingWasWritten)
{
    std::string from = kAnn;
    std::string to = kBob;
    std::vector<std::string> toAll = {kBob, kCy};
    std::string date = "20240401090000000";
    std::string text = "hello";
    bool notice = true;
    ASSERT_EQ(Request("addMemora", {&from, &to, &date, &text, &notice}), 0);
    std::string id = QueryValue("SELECT max(memora_id) FROM memora");
    std::string time = "20240401090000001";
    std::string uid = "u1";
    std::string kind = "2";
    std::string server = "smtp.example.jp";
    std::string port = "25";
    std::string message = "failed";
    const struct {
        const char* name;
        std::vector<void*> args;
    } writes[] = {
        {"addMemora", {&from, &to, &date, &text, &notice}},
        {"addMemoraToAll", {&from, &toAll, &date, &text, &notice}},
        {"readMemora", {&id, &time}},
        {"sendMemora", {&id, &time}},
        {"skipMemora", {&id, &time}},
        {"resendMemora", {&id, &time}},
        {"sendWMemora", {&id, &time}},
        {"skipWMemora", {&id, &time}},
        {"resendWMemora", {&id, &time}},
        {"addUID", {&uid}},
        {"setMailError", {&kind, &id, &from, &to, &server, &port, &time, &message}},
        {"setMailError2", {&server, &port, &time, &message}},
        {"setMailError3", {&kind, &from, &to, &server, &port, &time, &message}},
    };
    const std::string before = Contents();
    ASSERT_TRUE(m_disk.Fill()) << m_disk.GetError();
    for (const auto& write : writes) {
        EXPECT_EQ(Request(write.name, write.args), -1) << write.name;
    }
    EXPECT_EQ(Contents(), before);

    ASSERT_TRUE(m_disk.Free(CSmallDisk::kDefaultBytes)) << m_disk.GetError();
    for (const auto& write : writes) {
        EXPECT_EQ(Request(write.name, write.args), 0) << write.name;
    }
    // The first message read and its notices due again; three new ones; one mail; three errors.
    EXPECT_EQ(Contents(), "4/1/3/" + time + "11,11,11,11");
}

TEST_P(StoreRequestsTest, MailRequests)
{
    std::string list = "u1\r\nu2\r\n";
    std::string remaining = "stale";
    EXPECT_EQ(Request("existUIDList", {&list, &remaining}), -1);
    EXPECT_EQ(remaining, list);
    std::string uid = "u2";
    EXPECT_EQ(Request("existUID", {&uid}), -1);
    EXPECT_EQ(Request("addUID", {&uid}), 0);
    EXPECT_EQ(Request("existUID", {&uid}), 0);
    EXPECT_EQ(Request("existUIDList", {&list, &remaining}), 0);
    EXPECT_EQ(remaining, "u1\r\n\r\n");

    std::string kind = "3";
    std::string memoraId = "5";
    std::string user = kAnn;
    std::string address = "ann@example.jp";
    std::string server = "smtp.example.jp";
    std::string port = "25";
    std::string stamp = "20240401090000000";
    std::string message = "failed";
    EXPECT_EQ(Request("setMailError", {&kind, &memoraId, &user, &address, &server, &port, &stamp, &message}), 0);
    EXPECT_EQ(Request("setMailError2", {&server, &port, &stamp, &message}), 0);
    kind = "6";
    EXPECT_EQ(Request("setMailError3", {&kind, &user, &address, &server, &port, &stamp, &message}), 0);
    EXPECT_EQ(QueryValue("SELECT group_concat(mail_kbn || coalesce(CAST(memora_id AS TEXT), '-') || coalesce(user_id, '-'), ',') "
                         "FROM mail_error"),
              std::string("35") + kAnn + ",1--,6-" + kAnn);
}

// A read that cannot run (here: the store opened with another key) answers apart from "none", so
// that a worker never takes it for a stranger, an unknown name or a message to someone else.
TEST_F(StoreRequestsFileTest, EveryReadThatFailsAnswersReadFailed)
{
    m_location.password = "x'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF'";
    std::string text = kAnn;
    std::string other = "ann@example.jp";
    std::string out;
    std::string out2;
    RowList rows;
    FieldMap settings;
    const struct {
        const char* name;
        std::vector<void*> args;
    } reads[] = {
        {"getUser", {&text, &out, &out2}},
        {"getUserList", {&rows}},
        {"getDefault", {&settings}},
        {"getSendMemora", {&rows}},
        {"getSendWMemora", {&rows}},
        {"getSendRireki", {&text, &rows}},
        {"getRecvRireki", {&text, &rows}},
        {"existRecvMemora", {&text, &other}},
        {"existUID", {&text}},
        {"existUIDList", {&text, &out}},
        {"getFeLiCaIDFromMail", {&other, &out}},
        {"getFeLiCaIDFromName", {&other, &out}},
    };
    for (const auto& read : reads) {
        EXPECT_EQ(Request(read.name, read.args), kStoreReadFailed) << read.name;
    }
    // A write keeps its answer for "not written".
    EXPECT_EQ(Request("addUID", {&text}), -1);
}

// A window's kept connection sees what other connections committed, and follows the store file:
// one moved away, spoilt, put back or replaced by another is opened anew at the next request.
TEST_F(StoreRequestsFileTest, KeptConnectionFollowsTheStoreFile)
{
    CKeptStoreConnection kept(m_location);
    RowList users;
    void* args[] = {&users};
    auto userCount = [&] {
        users.clear();
        kept.Run("getUserList", args);
        return users.size();
    };
    EXPECT_EQ(userCount(), 3U);
    Open()->saveUser("1111222233334444", "Dee", "dee@example.jp", 4);
    EXPECT_EQ(userCount(), 4U);
    EXPECT_TRUE(kept.IsConnected());

    const std::string away = StorePath() + ".away";
    std::filesystem::rename(StorePath(), away);
    EXPECT_EQ(userCount(), 0U);
    EXPECT_FALSE(kept.IsConnected());
    std::filesystem::rename(away, StorePath());
    EXPECT_EQ(userCount(), 4U);

    // Spoilt in place (same file): the failed statement drops the connection.
    std::filesystem::copy_file(StorePath(), away);
    { std::ofstream(StorePath(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x'); }
    EXPECT_EQ(userCount(), 0U);
    EXPECT_FALSE(kept.IsConnected());
    std::filesystem::copy_file(away, StorePath(), std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(userCount(), 4U);

    // Another store put in its place: the kept connection's writes must land in the new one.
    const std::string fresh = StorePath() + ".new";
    std::filesystem::copy_file(TemplateStorePath(), fresh);
    std::filesystem::rename(fresh, StorePath());
    EXPECT_EQ(userCount(), 0U);
    std::string uid = "u1";
    void* uidArgs[] = {&uid};
    EXPECT_EQ(kept.Run("addUID", uidArgs), 0);
    EXPECT_EQ(QueryValue("SELECT uid FROM mail"), "u1");
    EXPECT_EQ(kept.Run("noSuchRequest", uidArgs), -1);
}

// An idle poll that found nothing is answered again from the store file's stamp while the file
// stands unwritten (shown here by answering "nothing due" while another connection holds the store
// locked, where a read would fail), yet every row that falls due is found: by the clock, when a
// waiting row's send time passes, and by another connection's commit.
TEST_F(StoreRequestsFileTest, KeptIdlePollsSkipTheStoreOnlyWhileNothingCanFallDue)
{
    using namespace std::chrono_literals;
    CKeptStoreConnection kept(m_location);
    const char* const polls[] = {"getSendWMemora", "getSendMemora"};
    auto answers = [&kept, &polls] {
        std::vector<int> result;
        for (const char* poll : polls) {
            RowList due;
            void* args[] = {&due};
            const int answer = kept.Run(poll, args);
            result.push_back(answer == 0 ? static_cast<int>(due.size()) : answer);
            ReleaseRows(due);
        }
        return result;
    };
    const std::vector<int> none{-1, -1};
    const std::vector<int> oneEach{1, 1};
    // Past the file system's time granularity (two seconds at the coarsest) after the last write.
    auto settled = [] { return std::chrono::steady_clock::now() + 2200ms; };
    auto unreadable = [&] {
        const ExclusiveStoreLock lock(StorePath());
        return answers();
    };

    // Both notices of one message wait to be resent in three seconds.
    CDateTime resend;
    resend.SetNow();
    DateSpan delay;
    delay.seconds = 3;
    const std::string resendTime = resend.Add(delay).Format(kStoreTimestampFormat).GetText();
    const auto resendAt = std::chrono::steady_clock::now() + 3s;
    RunStatement(std::string("INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_read_date, "
                             "ret_send_date, wrt_send, wrt_send_date) VALUES ('") +
                 kAnn + "', '" + kBob + "', '20240401090000000', 'later', '1', '20240401100000000', '" +
                 resendTime + "', '1', '" + resendTime + "')");
    EXPECT_EQ(answers(), none);
    std::this_thread::sleep_until(settled());
    EXPECT_EQ(answers(), none);
    EXPECT_EQ(unreadable(), none);
    std::this_thread::sleep_until(resendAt + 200ms);
    EXPECT_EQ(answers(), oneEach) << "due by the clock";

    RunStatement("UPDATE memora SET ret_send = '2', wrt_send = '2'");
    std::this_thread::sleep_until(settled());
    EXPECT_EQ(answers(), none);
    EXPECT_EQ(unreadable(), none);
    RunStatement(std::string("INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_read_date, "
                             "wrt_send) VALUES ('") +
                 kBob + "', '" + kAnn + "', '20240401110000000', 'now', '1', '20240401120000000', '1')");
    EXPECT_EQ(answers(), oneEach) << "written by another connection";
}

TEST_P(StoreRequestsTest, DefaultLocationServesTheWindowsHandler)
{
    SetDefaultStoreLocation(m_location);
    RowList users;
    void* args[] = {&users};
    EXPECT_EQ(RunStoreRequest("getUserList", args), 0);
    EXPECT_EQ(users.size(), 3U);
    SetDefaultStoreLocation({});
}

INSTANTIATE_STORE_BACKENDS(StoreRequestsTest);

}  // namespace
