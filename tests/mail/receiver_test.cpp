// Phone mail commands end to end: phone mails are put into a real Dovecot mailbox, the receiver
// polls it through the event-loop window into a real store, and what it mails back (replies, and
// the read notice that follows a read command) is received by a real SMTP server (Exim) and read
// with Python's email package. After every test all mails are still in the mailbox.

#include "ScopedTimeZone.h"
#include "mail/EventLoopWindow.h"
#include "mail/MailReceiver.h"
#include "mail/Notices.h"
#include "mail/MailTestSupport.h"
#include "mail/PhoneMails.h"
#include "mail/QtEventLoop.h"
#include "mail/WorkerPass.h"
#include "peers/PeerProcess.h"
#include "peers/Pop3Server.h"
#include "peers/ScriptedServer.h"
#include "peers/SmtpServer.h"
#include "protocols/Base64.h"
#include "protocols/HeaderWords.h"
#include "protocols/JapaneseCodes.h"
#include "protocols/Pop3Client.h"
#include "protocols/SmtpClient.h"
#include "store/SmallDisk.h"
#include "store/StoreFixture.h"
#include "store/StoreRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// No timer tick in a test: every pass is started by the test itself.
constexpr std::uint32_t kNoTickMs = 3'600'000;

// Base64EncodedSize sets the room the encoder may write into, and the second resize cuts the text
// to the count the encoder returns.
std::string Base64(const std::string& bytes)
{
    std::string text(static_cast<std::size_t>(Base64EncodedSize(static_cast<int>(bytes.size()))), '\0');
    text.resize(static_cast<std::size_t>(Base64Encode(text.data(), bytes.data(), static_cast<int>(bytes.size()))));
    return text;
}

// A subject word as phones of today write it: UTF-8, Base64.
std::string Utf8Word(const char8_t* text)
{
    // The whole text goes into a single encoded word, whatever its length. Tests that need a
    // folded subject join several of these themselves.
    return "=?UTF-8?B?" + Base64(Utf8(text)) + "?=";
}

constexpr const char* kIdA = "0000000000000A01";
constexpr const char* kIdB = "0000000000000B02";
constexpr const char* kIdC = "0000000000000C03";
constexpr const char* kDate = "Wed, 16 Jul 2008 18:09:00 +0900";
// The same moment as kDate on a clock in Asia/Tokyo, in the store's form: date 20080716, time
// 180900, then three digits for the fraction of the second, which a mail date does not have.
constexpr const char* kDateStamp = "20080716180900000";

// The progress the window receives, in order; called on the window thread only.
struct RecordingView : IProgressView {
    // One string per call, such as "show 2/3", so a whole pass can be compared as a list. It grows
    // over all passes of a test; tests that look at a single pass clear it first.
    std::vector<std::string> events;
    void OnProgressText(const std::string& text) override { events.push_back("text " + text); }
    void OnProgressShow(int position, int count) override
    {
        events.push_back("show " + std::to_string(position) + "/" + std::to_string(count));
    }
    void OnProgressHide() override { events.push_back("hide"); }
};

// Each test gets its own store, mailbox and SMTP server, and a receiver that is already active.
// Tests change settings or add mails, call RunPass and then look at the store, the view and the
// servers. Settings may change between passes because the receiver asks for them again in each
// one.
class ReceiverTest : public StoreTest {
protected:
    // The board's own zone: phone mails dated "+0900" are stored as written. (A test may switch
    // to another zone for a while.)
    const ScopedTimeZone m_zone{"Asia/Tokyo"};

    void SetUp() override
    {
        StoreTest::SetUp();
        TestApplication();
        // A failed ASSERT ends SetUp here and skips the test body, but GoogleTest still calls
        // TearDown.
        ASSERT_TRUE(m_pop.Start()) << m_pop.GetError();
        ASSERT_TRUE(m_smtp.Start()) << m_smtp.GetError();
        SetSettings(MailboxSettings(m_pop, m_smtp));
        m_store->saveUser(kIdA, Sjis(u8"ユーザA"), "a@phone.test", 1);
        m_store->saveUser(kIdB, Sjis(u8"ユーザB"), "b@phone.test", 2);
        m_store->saveUser(kIdC, Sjis(u8"ユーザC"), "c@phone.test", 3);
        // This function carries out the store requests of the workers. It notes the name first, so
        // m_requests also holds requests that fail, and then runs the request on the test's store.
        // It captures the fixture, so the window has to be closed while the fixture is still
        // alive, which TearDown does.
        m_window = std::make_shared<CEventLoopWindow>(
            [this](const char* name, void* const* args) {
                m_requests.emplace_back(name);
                if (m_requests.back() == m_lockedRequest) {
                    // The lock is held until the request has returned and is released on leaving
                    // this block, so only the request named in m_lockedRequest meets a locked
                    // store.
                    const ExclusiveStoreLock lock(StorePath());
                    return RunStoreRequest(m_location, name, args);
                }
                return RunStoreRequest(m_location, name, args);
            },
            &m_view);
        Activate(m_receiver);
    }

    void TearDown() override
    {
        // The window is missing if a server failed to start, because SetUp then ended before
        // creating it.
        if (m_window) {
            m_window->Close();
        }
        // Compares the mailbox with the number of mails put in through AddMail. A test that added
        // mails by another way would fail here even if the receiver deleted nothing.
        EXPECT_EQ(m_pop.GetMails().size(), m_mailsAdded) << "a mail left the mailbox";
    }

    // Tests pass just the fields they change and rely on the others keeping their values, so a
    // test that goes on after a changed server or password has to set the good value again.
    void SetSettings(const FieldMap& settings) { m_store->setDefault(settings); }

    void Activate(CMailWorker& worker)
    {
        // Set before activation, so the worker is never active with another period. The value is
        // one hour, far longer than a test runs.
        worker.SetPeriod(kNoTickMs);
        worker.Activate(m_window);
    }

    // Tests read the results straight after this call, so it must return only when the pass is
    // over.
    void RunPass(CMailWorker& worker) { RunWorkerPass(worker, *m_window); }

    void AddMail(const std::string& mail)
    {
        // An ASSERT in a helper leaves only the helper, not the test. The counter below is then
        // not raised, which keeps the comparison in TearDown right for a mail the server did not
        // accept.
        ASSERT_TRUE(m_pop.AddMail(mail));
        ++m_mailsAdded;
    }

    std::string AddMemora(const char* from, const char* to, const std::string& date, const std::string& text,
                          bool readNotice)
    {
        m_store->addMemora(from, to, date, text, readNotice);
        // The highest number belongs to the message just added, as long as nothing else writes
        // messages in between. Call it only while no pass is running.
        return QueryValue("SELECT max(memora_id) AS id FROM memora");
    }

    // An empty text means that the message has not been marked as read.
    std::string ReadDate(const std::string& memoraId)
    {
        return QueryValue("SELECT ret_read_date FROM memora WHERE memora_id = ?id", {{"id", memoraId}});
    }

    // The mail table gets one row for each mail the receiver has finished with, whether it acted
    // on it or not. A mail without a row is looked at again by the next pass.
    std::string TakenCount() { return QueryValue("SELECT count(*) AS n FROM mail"); }

    // Dovecot's log once it holds the logout lines of `sessions` sessions, or after 10 s: Dovecot
    // writes a session's line after the client has gone, which may be after the pass has ended.
    std::string PopLogAfterSessions(std::size_t sessions)
    {
        // Counts sessions by "top=", which stands once in each logout line.
        const auto logouts = [](const std::string& log) {
            std::size_t count = 0;
            for (auto at = log.find("top="); at != std::string::npos; at = log.find("top=", at + 1)) {
                ++count;
            }
            return count;
        };
        std::string log = m_pop.GetLog();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // On a timeout the log is returned as it stands, so the caller's own check fails and can
        // print it.
        while (logouts(log) < sessions && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            log = m_pop.GetLog();
        }
        return log;
    }

    // The receive log, newest first, one "address|subject|reason|detail" per row (UTF-8).
    std::vector<std::string> RecvLog()
    {
        std::vector<std::string> rows;
        for (const FieldMap& row : Query("SELECT address, subject, reason, detail FROM recv_log ORDER BY log_no DESC")) {
            // ConvertText takes the target code first: subject and detail are stored in CP932 and
            // come back as UTF-8, so they can be compared with u8 literals. Address and reason are
            // used as they are.
            rows.push_back(FieldValue(row, "address") + "|" + ConvertText(FieldValue(row, "subject"), "UTF-8", "CP932") + "|"
                           + FieldValue(row, "reason") + "|" + ConvertText(FieldValue(row, "detail"), "UTF-8", "CP932"));
        }
        return rows;
    }

    // The read command subject of the notice for message `id`, as a feature phone sends it back.
    std::string ReadSubject(const std::string& id) { return JisWord(Sjis(u8"既読") + "[MEMORA-ID#" + id + "]"); }

    CPop3Server m_pop;
    CSmtpServer m_smtp;
    RecordingView m_view;
    // Names of the store requests in the order they were made. Tests clear it to see the requests
    // of a single pass.
    std::vector<std::string> m_requests;
    // The request that runs while another connection holds the store's write lock, as a backup
    // copying the file may: its statement waits out the busy time and fails.
    std::string m_lockedRequest;
    std::shared_ptr<CEventLoopWindow> m_window;
    CMailReceiver m_receiver;
    std::size_t m_mailsAdded = 0;
};

// Both messages are from user A, one to B and one to C, and both mails come from B. Only the one
// addressed to B may be marked, yet both mails count as taken. The second mail also writes its
// sender with a display name.
TEST_F(ReceiverTest, NoticeSubjectMarksReadWithTheMailsDateAndTheWriterIsNotified)
{
    const std::string text = Sjis(u8"会議は3時から");
    const std::string mine = AddMemora(kIdA, kIdB, "20080716050000000", text, true);
    const std::string others = AddMemora(kIdA, kIdC, "20080716050000000", text, true);
    AddMail(PhoneMail("b@phone.test", ReadSubject(mine), kDate, JisBody("")));
    AddMail(PhoneMail("B <b@phone.test>", ReadSubject(others), kDate, JisBody("")));

    RunPass(m_receiver);
    EXPECT_EQ(ReadDate(mine), kDateStamp);
    EXPECT_EQ(ReadDate(others), "") << "a message addressed to someone else was marked";
    EXPECT_EQ(TakenCount(), "2");

    // The notice to the writer is the work of a second worker on the same window. The receiver
    // only stores the read date, and the notifier finds it there in its own pass.
    CReadNotifier notifier;
    Activate(notifier);
    RunPass(notifier);
    const auto mails = m_smtp.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"a@phone.test"});
    const DecodedMail mail = DecodeWithPython(mails[0].data);
    ASSERT_TRUE(mail.ok) << mail.error;
    EXPECT_EQ(mail.subject, Utf8(u8"伝言が読まれました"));
    // The SMTP transfer ends the data with a line end of its own after the text.
    EXPECT_EQ(mail.body, Utf8(u8"[ ユーザB ]さんは、下記の伝言を読みました。\r\n読んだ時間：2008年07月16日18時09分\r\n"
                              u8"----------\r\n会議は3時から\r\n"));

    // Taken mails are not looked at again.
    m_store->readMemora(mine, "");
    // The read date has just been emptied while the mail that set it is still in the mailbox. Had
    // the receiver looked at that mail again, the date would be back.
    RunPass(m_receiver);
    EXPECT_EQ(ReadDate(mine), "");
}

TEST_F(ReceiverTest, PhoneDatesAreStoredOnTheBoardsClock)
{
    // 02:09 at -0700 is 09:09 UTC and so 18:09 in Tokyo. The second case goes the other way: 18:09
    // at +0900 is stored as 09:09 on a board that runs on UTC.
    const struct {
        const char* boardZone;
        const char* date;
        const char* stamp;
    } cases[] = {
        {"Asia/Tokyo", "Wed, 16 Jul 2008 02:09:00 -0700", kDateStamp},
        {"UTC", kDate, "20080716090900000"},
    };
    for (const auto& c : cases) {
        // Lasts for one turn of the loop and covers both the pass and the check; afterwards the
        // fixture's Tokyo zone applies again.
        const ScopedTimeZone zone(c.boardZone);
        const std::string id = AddMemora(kIdA, kIdB, "20080716050000000", Sjis(u8"会議"), true);
        AddMail(PhoneMail("b@phone.test", ReadSubject(id), c.date, JisBody("")));
        RunPass(m_receiver);
        EXPECT_EQ(ReadDate(id), c.stamp) << c.boardZone << ", " << c.date;
    }
}

TEST_F(ReceiverTest, AMessageTheRecipientClearedFromTheScreenIsStillMarkedRead)
{
    const std::string cleared = AddMemora(kIdA, kIdB, "20080716050000000", Sjis(u8"会議"), true);
    // Clears the received messages of user B. The row itself has to stay in the store, since the
    // read date is written to it and read back from it below.
    ASSERT_EQ(m_store->deleteRecvMemora(kIdB), 0);
    AddMail(PhoneMail("b@phone.test", ReadSubject(cleared), kDate, JisBody("")));
    RunPass(m_receiver);
    EXPECT_EQ(ReadDate(cleared), kDateStamp);
}

TEST_F(ReceiverTest, CreateCommandWritesOneMessagePerKnownName)
{
    const std::string create = Sjis(u8"作成");
    const std::string sep = Sjis(u8"：");
    const std::string userSep = Sjis(u8"、");
    const std::string text = Sjis(u8"明日は休みます。\r\nよろしく\r\n");
    // The names part "ユーザB、ユーザX、" gives three pieces: a known name, an unknown one and an empty
    // one. Only ユーザB gets a message; the other two do not stop the command.
    AddMail(PhoneMail("a@phone.test", JisWord(create + sep + Sjis(u8"ユーザB") + userSep + Sjis(u8"ユーザX") + userSep),
                      "Thu, 17 Jul 2008 08:30:15 +0900", JisBody(text)));
    AddMail(PhoneMail("a@phone.test", JisWord(create + Sjis(u8"通知不要") + sep + Sjis(u8"ユーザC")),
                      "Thu, 17 Jul 2008 08:31:00 +0900", JisBody(text)));
    // An empty body creates nothing; the mail is taken all the same.
    AddMail(PhoneMail("a@phone.test", JisWord(create + sep + Sjis(u8"ユーザB")), kDate, JisBody("")));
    // A half-width separator is another separator.
    AddMail(PhoneMail("a@phone.test", JisWord(create + ":" + Sjis(u8"ユーザB")), kDate, JisBody(text)));

    RunPass(m_receiver);
    const RowList rows = Query("SELECT from_id, to_id, memora_date, memora, ret_send, wrt_send FROM memora "
                               "ORDER BY memora_id");
    // The mail's date becomes the message's date, so 08:30:15 is stored as 083015000. The
    // no-notice word in the second subject shows up as ret_send 0, while wrt_send is 1 in both
    // rows.
    const RowList expected = {
        {{"from_id", kIdA}, {"to_id", kIdB}, {"memora_date", "20080717083015000"}, {"memora", text},
         {"ret_send", "1"}, {"wrt_send", "1"}},
        {{"from_id", kIdA}, {"to_id", kIdC}, {"memora_date", "20080717083100000"}, {"memora", text},
         {"ret_send", "0"}, {"wrt_send", "1"}},
    };
    EXPECT_EQ(rows, expected);
    // All four mails are taken although only two of them created a message. Otherwise the empty
    // one and the one with the other separator would be read again in each poll.
    EXPECT_EQ(TakenCount(), "4");
}

TEST_F(ReceiverTest, AMailThatCannotBeUsedIsTakenOnceAndThePollGoesOn)
{
    const std::string create = Sjis(u8"作成") + Sjis(u8"：") + Sjis(u8"ユーザB");
    const std::string text = Sjis(u8"届きましたか\r\n");
    // A stranger's mail with a NUL in a header, a mail too large to fetch, and one without any
    // header block, in front of a registered user's create command.
    std::string withNul = PhoneMail("stranger@elsewhere.test", "hello", kDate, JisBody("x"), "X-Junk: a");
    // "X-Junk: a" has 9 characters, so the NUL lands right behind it, inside the header block. The
    // header has to be read past it for the log row at the end of this test to hold the right
    // sender and subject.
    withNul.insert(withNul.find("X-Junk: a") + 9, 1, '\0');
    AddMail(withNul);
    // The body alone has the permitted size, so together with its headers the mail exceeds it. The
    // leading line end closes the header block.
    AddMail(PhoneMail("stranger@elsewhere.test", "big", kDate, "\r\n" + std::string(kPop3MaxMailBytes, 'x')));
    AddMail("\r\nno header block at all\r\n");
    AddMail(PhoneMail("a@phone.test", JisWord(create), kDate, JisBody(text)));

    // The second poll must change nothing: the counts below would be higher if a mail were handled
    // or reported twice.
    for (int poll = 0; poll < 2; ++poll) {
        RunPass(m_receiver);
    }
    EXPECT_EQ(QueryValue("SELECT memora FROM memora WHERE from_id = '?a' AND to_id = '?b'", {{"a", kIdA}, {"b", kIdB}}),
              text);
    EXPECT_EQ(QueryValue("SELECT count(*) AS n FROM memora"), "1");
    EXPECT_EQ(TakenCount(), "4");
    // Only the large mail and the one without headers are recorded as errors. The stranger's mail
    // is an ordinary ignored mail and goes to the receive log alone.
    const RowList errors = Query("SELECT mail_kbn, server, error_msg FROM mail_error ORDER BY error_no");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(FieldValue(errors[0], "mail_kbn"), "1");
    EXPECT_EQ(FieldValue(errors[0], "error_msg").rfind(Sjis(u8"受信したメールが大きすぎるため読み飛ばしました。") + " (UIDL ", 0), 0u)
        << FieldValue(errors[0], "error_msg");
    EXPECT_EQ(FieldValue(errors[1], "mail_kbn"), "1");
    EXPECT_EQ(FieldValue(errors[1], "error_msg").rfind(Sjis(u8"受信したメールを読み取れないため読み飛ばしました。"), 0), 0u)
        << FieldValue(errors[1], "error_msg");
    // The large mail was never fetched (four TOP, one RETR), and the second poll fetched nothing.
    const std::string log = PopLogAfterSessions(2);
    // The first "top=" belongs to the first poll's session and the last one to the second poll's.
    // They have to differ, or the checks below would compare one session with itself.
    const auto first = log.find("top=");
    const auto last = log.rfind("top=");
    ASSERT_NE(first, last) << log;
    // The large mail's header is read for the receive log, never its body.
    EXPECT_EQ(log.compare(first, 6, "top=4/"), 0) << log.substr(first);
    // The single RETR is for the create command, the only mail here whose body is needed.
    // Comparing up to the slash keeps a count such as 10 from passing as 1.
    EXPECT_EQ(log.compare(log.find("retr=", first), 7, "retr=1/"), 0) << log.substr(first);
    EXPECT_EQ(log.compare(last, 6, "top=0/"), 0) << log.substr(last);
    // Newest first. The mail without headers has neither address nor subject to log, and the
    // create command does not appear because it was carried out.
    EXPECT_EQ(RecvLog(), (std::vector<std::string>{"||7|", "stranger@elsewhere.test|big|6|", "stranger@elsewhere.test|hello|1|"}));
}

TEST_F(ReceiverTest, MailsTakenWithoutActionAreLoggedWithTheirReason)
{
    const std::string create = Sjis(u8"作成") + Sjis(u8"：");
    AddMail(PhoneMail("stranger@elsewhere.test", "hello", kDate, JisBody("")));
    AddMail(PhoneMail("stranger@elsewhere.test", JisWord(Sjis(u8"名前一覧")), kDate, JisBody("")));
    AddMail(PhoneMail("a@phone.test", Utf8Word(u8"こんにちは"), kDate, JisBody("")));
    // Two of the three names are unknown. The known one still gets its message, and the log row
    // lists the other two as its detail, so one mail can be both acted on and logged.
    AddMail(PhoneMail("a@phone.test", JisWord(create + Sjis(u8"ユーザX、ユーザB、ユーザY")), kDate, JisBody("x")));
    AddMail(PhoneMail("a@phone.test", JisWord(create + Sjis(u8"ユーザC")), kDate, JisBody("acted")));
    RunPass(m_receiver);
    // The third field is the reason: 4 for unknown names, 3 for a registered sender whose subject
    // holds no command, 5 for a command from an address no user has, and 1 for such an address
    // without a command. The last mail added was carried out in full and has no row.
    EXPECT_EQ(RecvLog(), (std::vector<std::string>{
                             Utf8(u8"a@phone.test|作成：ユーザX、ユーザB、ユーザY|4|ユーザX、ユーザY"),
                             Utf8(u8"a@phone.test|こんにちは|3|"),
                             Utf8(u8"stranger@elsewhere.test|名前一覧|5|"),
                             "stranger@elsewhere.test|hello|1|",
                         }));
    EXPECT_EQ(QueryValue("SELECT count(*) AS n FROM memora"), "2") << "ユーザB and ユーザC get their messages";

    // From here on the sender has to be confirmed by a result from this server name. The next mail
    // comes from a registered address with a valid command, but its dkim=fail gives reason 2, with
    // the results behind the server name as the detail.
    SetSettings({{"mail_trusted_authserv", "mx.memora.test"}});
    AddMail(PhoneMail("b@phone.test", JisWord(Sjis(u8"名前一覧")), kDate, JisBody(""),
                      "Authentication-Results: mx.memora.test; dkim=fail header.d=phone.test; spf=none\r\n"));
    RunPass(m_receiver);
    EXPECT_EQ(RecvLog().front(), Utf8(u8"b@phone.test|名前一覧|2|dkim=fail header.d=phone.test; spf=none"));
    EXPECT_EQ(TakenCount(), "6");
}

TEST_F(ReceiverTest, AnIgnoredMailWhoseLogRowCannotBeWrittenStaysForTheNextPoll)
{
    CMdbAccess db(StorePath(), StoreConnectText(kTestPassword));
    // The trigger makes each insert into recv_log fail while the rest of the store keeps working,
    // so only the log row is refused.
    ASSERT_EQ(db.updateMdb("CREATE TRIGGER injected BEFORE INSERT ON recv_log BEGIN SELECT RAISE(ABORT, 'x'); END"), 0);
    AddMail(PhoneMail("stranger@elsewhere.test", "hello", kDate, JisBody("")));
    RunPass(m_receiver);
    // The mail must not be marked as taken without its log row, or it would vanish without a
    // trace. Once the trigger is gone, the next poll takes it and logs it exactly once.
    EXPECT_EQ(TakenCount(), "0");
    ASSERT_EQ(db.updateMdb("DROP TRIGGER injected"), 0);
    RunPass(m_receiver);
    EXPECT_EQ(TakenCount(), "1");
    EXPECT_EQ(RecvLog(), std::vector<std::string>{"stranger@elsewhere.test|hello|1|"});
}

TEST_F(ReceiverTest, AReadThatFailsLeavesTheMailForTheNextPoll)
{
    const std::string mine = AddMemora(kIdA, kIdB, "20080716050000000", Sjis(u8"会議"), true);
    // Asks for exactly one row, so a command carried out twice would fail as well as one not
    // carried out.
    const auto created = [this](const std::string& text) {
        return QueryValue("SELECT count(*) FROM memora WHERE memora = '?text'", {{"text", text}}) == "1";
    };
    const auto create = [](const std::string& text) {
        return PhoneMail("a@phone.test", JisWord(Sjis(u8"作成") + Sjis(u8"：") + Sjis(u8"ユーザB")), kDate,
                         JisBody(text));
    };
    // The two create commands differ in their text, so that each case recognises its own message
    // and not the one left by the case before it.
    const std::string bySender = Sjis(u8"送り主の伝言\r\n");
    const std::string byName = Sjis(u8"宛先の伝言\r\n");
    const struct {
        const char* lockedRequest;
        std::string mail;
        // Must be false after the pass with the locked request and true after the pass without it.
        std::function<bool()> carriedOut;
    } cases[] = {
        {"getFeLiCaIDFromMail", create(bySender), [&] { return created(bySender); }},
        {"getFeLiCaIDFromName", create(byName), [&] { return created(byName); }},
        {"existRecvMemora", PhoneMail("b@phone.test", ReadSubject(mine), kDate, JisBody("")),
         [&] { return ReadDate(mine) == kDateStamp; }},
        // A history that could not be read is not answered with an empty one.
        {"getSendRireki", PhoneMail("a@phone.test", JisWord(Sjis(u8"送信履歴")), kDate, JisBody("")),
         [&] { return m_smtp.WaitForMails(1, 2s).size() == 1; }},
    };
    std::size_t errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockedRequest);
        // The cases share one store, so the counts are taken anew each time and compared as
        // differences.
        const int takenBefore = std::stoi(TakenCount());
        const std::size_t loggedBefore = RecvLog().size();
        AddMail(c.mail);
        // The poll ends at the mail whose read failed: the stranger's mail after it waits too.
        AddMail(PhoneMail("stranger@elsewhere.test", "hello", kDate, JisBody("")));
        m_lockedRequest = c.lockedRequest;
        RunPass(m_receiver);
        EXPECT_FALSE(c.carriedOut());
        EXPECT_EQ(std::stoi(TakenCount()), takenBefore);
        EXPECT_EQ(RecvLog().size(), loggedBefore) << "logged as ignored";
        const RowList rows = Query("SELECT mail_kbn, error_msg FROM mail_error ORDER BY error_no");
        // One more error row per case: the pass with the locked request writes one, and the
        // repeated pass below adds none.
        ASSERT_EQ(rows.size(), ++errors);
        EXPECT_EQ(FieldValue(rows.back(), "mail_kbn"), "1");
        EXPECT_EQ(FieldValue(rows.back(), "error_msg")
                      .rfind(Sjis(u8"受信したメールの指示に要るデータを読み込めませんでした。"), 0),
                  0u)
            << FieldValue(rows.back(), "error_msg");

        // With the lock gone, the same two mails are dealt with by the next pass: the command is
        // carried out and the stranger's mail is taken, hence the count plus 2.
        m_lockedRequest.clear();
        RunPass(m_receiver);
        EXPECT_TRUE(c.carriedOut());
        EXPECT_EQ(std::stoi(TakenCount()), takenBefore + 2);
        EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), std::to_string(errors));
    }
}

// The store on a small disk (a real tmpfs), mounted before the fixture puts the store there.
class FullDiskReceiverTest : public ReceiverTest {
protected:
    void SetUp() override
    {
        // Has to come first: the base SetUp creates the store in this directory, and a disk
        // mounted over it later would hide the file.
        ASSERT_TRUE(m_disk.Mount(m_dir.Path())) << m_disk.GetError();
        ReceiverTest::SetUp();
    }

    CSmallDisk m_disk;
};

TEST_F(FullDiskReceiverTest, ACreateCommandThatFindsNoRoomIsCarriedOutByALaterPoll)
{
    // A long message from the phone (about 110 KB), to two users.
    std::string text;
    while (text.size() < 110'000) {
        text += Sjis(u8"長い伝言の一行です。届くまで何度でも。") + "\r\n";
    }
    AddMail(PhoneMail("a@phone.test",
                      JisWord(Sjis(u8"作成") + Sjis(u8"：") + Sjis(u8"ユーザB") + Sjis(u8"、") + Sjis(u8"ユーザC")),
                      kDate, JisBody(text)));
    // Filled only after the setup has written users and settings, so the first thing to run out of
    // room is the pass itself.
    ASSERT_TRUE(m_disk.Fill()) << m_disk.GetError();
    // The message has more than 110,000 bytes and goes to two users. 64 KB hold an error row but
    // not the message, so the second poll leaves the mail untaken; 1 MB holds both copies. The
    // message count goes from 0 straight to 2, and the successful poll adds no further error.
    const struct {
        const char* name;
        std::size_t freed;
        const char* messages;
        const char* taken;
        const char* errors;
    } polls[] = {
        // Not even the error can be written: nothing is claimed done.
        {"no room at all", 0, "0", "0", "0"},
        // Room for small writes only: the mail stays untaken, with an error saying so.
        {"room for small writes", 64 * 1024, "0", "0", "1"},
        {"room again", 1024 * 1024, "2", "1", "1"},
    };
    for (const auto& poll : polls) {
        SCOPED_TRACE(poll.name);
        ASSERT_TRUE(m_disk.Free(poll.freed)) << m_disk.GetError();
        RunPass(m_receiver);
        EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), poll.messages);
        EXPECT_EQ(TakenCount(), poll.taken);
        EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), poll.errors);
    }
    // Two rows alone could both belong to one user; the sorted list shows that ユーザB and ユーザC have
    // one each.
    EXPECT_EQ(QueryValue("SELECT group_concat(to_id, ' ') FROM (SELECT to_id FROM memora ORDER BY to_id)"),
              std::string(kIdB) + " " + kIdC);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE memora = '?text'", {{"text", text}}), "2");
    const RowList errors = Query("SELECT mail_kbn, error_msg FROM mail_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(FieldValue(errors[0], "mail_kbn"), "1");
    EXPECT_EQ(FieldValue(errors[0], "error_msg").rfind(Sjis(u8"受信したメールの指示を保存できませんでした。"), 0), 0u)
        << FieldValue(errors[0], "error_msg");
}

TEST_F(ReceiverTest, HistoryAndNameListRepliesGoToTheRegisteredAddressInOrder)
{
    AddMemora(kIdA, kIdB, "20080716050000000", Sjis(u8"会議は3時から"), false);
    AddMemora(kIdC, kIdA, "20080715093012345", Sjis(u8"お疲れさま"), false);
    // Three commands in one subject, written as names, received, sent. The replies are expected as
    // sent, received, names: their order is fixed and does not follow the subject.
    AddMail(PhoneMail("a@phone.test", JisWord(Sjis(u8"名前一覧受信履歴送信履歴")), kDate, JisBody("")));
    // A read word without a tag: nothing of this subject is carried out.
    AddMail(PhoneMail("a@phone.test", JisWord(Sjis(u8"既読送信履歴")), kDate, JisBody("")));
    // No user has this address: no reply.
    AddMail(PhoneMail("stranger@elsewhere.test", JisWord(Sjis(u8"名前一覧")), kDate, JisBody("")));
    // A user who has written nothing gets an empty list.
    AddMail(PhoneMail("b@phone.test", JisWord(Sjis(u8"送信履歴")), kDate, JisBody("")));

    RunPass(m_receiver);
    const auto mails = m_smtp.WaitForMails(4);
    ASSERT_EQ(mails.size(), 4u);
    const std::string rule = "------------------------------------------\r\n";
    // The times show the stored stamp cut to minutes: 093012345 becomes 09時30分. The last reply has
    // an empty text but is still sent, so its writer learns that there is nothing to list.
    const struct {
        const char* to;
        std::string subject;
        std::string body;
    } expected[] = {
        {"a@phone.test", Utf8(u8"書いた伝言の一覧"),
         Utf8(u8"2008年07月16日 05時00分 [ユーザB] さんへの伝言\r\n会議は3時から\r\n") + rule},
        {"a@phone.test", Utf8(u8"もらった伝言の一覧"),
         Utf8(u8"2008年07月15日 09時30分 [ユーザC] さんからの伝言\r\nお疲れさま\r\n") + rule},
        {"a@phone.test", Utf8(u8"名前の一覧"), Utf8(u8"ユーザA\r\nユーザB\r\nユーザC\r\n")},
        {"b@phone.test", Utf8(u8"書いた伝言の一覧"), ""},
    };
    for (std::size_t i = 0; i < mails.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mails[i].recipients, std::vector<std::string>{expected[i].to});
        const DecodedMail mail = DecodeWithPython(mails[i].data);
        ASSERT_TRUE(mail.ok) << mail.error;
        EXPECT_EQ(mail.subject, expected[i].subject);
        // The SMTP transfer ends the data with a line end of its own after the text.
        EXPECT_EQ(mail.body, expected[i].body + "\r\n");
        EXPECT_NE(mail.to.find(expected[i].to), std::string::npos) << mail.to;
    }
    // Waits half a second for a fifth mail that must not come, which covers the mail with the
    // incomplete read command and the one from the unknown address.
    EXPECT_EQ(m_smtp.WaitForMails(5, 500ms).size(), 4u);
    EXPECT_EQ(TakenCount(), "4");
}

TEST_F(ReceiverTest, FailedRepliesAreRecordedWithTheirKinds)
{
    // No server listens on this port, so each connection for a reply fails.
    const std::string closedPort = std::to_string(peers::ProbeFreeTcpPort());
    SetSettings({{"mail_smtp_port", closedPort}});
    AddMail(PhoneMail("a@phone.test", JisWord(Sjis(u8"送信履歴受信履歴名前一覧")), kDate, JisBody("")));

    RunPass(m_receiver);
    const RowList rows = Query("SELECT mail_kbn, memora_id, user_id, address, server, port, error_msg "
                               "FROM mail_error ORDER BY error_no");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The kinds follow the order of the replies: 4 for the sent history, 5 for the received
        // history and 6 for the name list. Each reply is tried and recorded on its own, so one
        // failure does not hold back the next.
        const FieldMap expected = {{"mail_kbn", std::to_string(4 + i)}, {"memora_id", ""},
                                   {"user_id", kIdA}, {"address", "a@phone.test"},
                                   {"server", "127.0.0.1"}, {"port", closedPort},
                                   {"error_msg", ResultMessage(kSmtpConnectFailed)}};
        EXPECT_EQ(rows[i], expected);
    }
    EXPECT_EQ(TakenCount(), "1") << "a failed reply is not asked for again";
}

TEST_F(ReceiverTest, OnlyNewMailsAreFetchedAndOnlyTheirHeaders)
{
    // No message has the number 999, so this mail marks nothing. It is there to be taken by the
    // first pass and to be a known mail in the second.
    AddMail(PhoneMail("a@phone.test", JisWord(Sjis(u8"既読[MEMORA-ID#999]")), kDate, JisBody("")));
    RunPass(m_receiver);
    AddMail(PhoneMail("stranger@elsewhere.test", JisWord(Sjis(u8"名前一覧")), kDate, JisBody("")));
    AddMail(PhoneMail("b@phone.test", "hello", kDate, JisBody("")));
    m_view.events.clear();

    RunPass(m_receiver);
    // Dovecot's logout line counts the commands of the session: two TOP, no RETR, nothing deleted.
    const std::string log = PopLogAfterSessions(2);
    const auto last = log.rfind("top=");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(log.compare(last, 6, "top=2/"), 0) << log.substr(last);
    EXPECT_NE(log.find("retr=0/0", last), std::string::npos) << log.substr(last);
    EXPECT_NE(log.find("del=0/3", last), std::string::npos) << log.substr(last);

    const std::string checking = "text " + Sjis(u8"メール確認中");
    const std::string receiving = "text " + Sjis(u8"メール受信中");
    const std::string fresh = "text " + Sjis(u8"新規メール");
    // The receiver walks over the listing twice, 1/3 to 3/3 each time. In the second walk the
    // first mail is already known and passes without further text, while the two new ones are each
    // followed by 新規メール.
    const std::vector<std::string> expected = {
        checking,  "show 0/1",  "show 1/3", "show 2/3", "show 3/3", receiving, "show 1/3", receiving,
        "show 2/3", fresh,      receiving,  "show 3/3", fresh,      "hide",
    };
    EXPECT_EQ(m_view.events, expected);
    EXPECT_EQ(TakenCount(), "3");
    EXPECT_TRUE(m_smtp.GetMails().empty());
}

TEST_F(ReceiverTest, ProgressOfALargeMailboxComesEveryFewPercent)
{
    // With 300 mails a step of 2 % is 6 mails, so a call for each mail would exceed the limit
    // below by far.
    constexpr int kMails = 300;
    for (int i = 0; i < kMails; ++i) {
        AddMail(PhoneMail("stranger@elsewhere.test", "hello " + std::to_string(i), kDate, JisBody("")));
    }
    RunPass(m_receiver);
    m_view.events.clear();
    RunPass(m_receiver);  // every mail taken before
    long shows = 0;
    for (const std::string& event : m_view.events) {
        shows += event.rfind("show ", 0) == 0 ? 1 : 0;
    }
    // Two walks over the listing, each shown at most every 2 % and at its end.
    EXPECT_GT(shows, 4);
    // At most 100 / 2 + 2 = 52 calls per walk, twice, and one for the "show 0/1" at the start: 105
    // in all.
    EXPECT_LE(shows, 2 * (100 / 2 + 2) + 1);
    EXPECT_EQ(m_view.events.back(), "hide");
    // The step just before hiding has to be the full count, so the display does not stop short of
    // the end.
    EXPECT_EQ(m_view.events[m_view.events.size() - 2], "show " + std::to_string(kMails) + "/" + std::to_string(kMails));
    EXPECT_EQ(TakenCount(), std::to_string(kMails));
}

TEST_F(ReceiverTest, UnreadableMailboxIsOneMailErrorOfKindOne)
{
    const std::string closedPort = std::to_string(peers::ProbeFreeTcpPort());
    // Each case names the setting that spoils the poll, and the port and result code the single
    // error row must then hold.
    const struct {
        const char* name;
        FieldMap settings;
        std::string port;
        int result;
    } cases[] = {
        {"NoServer", {{"mail_pop_port", closedPort}}, closedPort, kPop3ConnectFailed},
        // APOP is refused, and then PASS as well.
        {"WrongPassword", {{"mail_pop_password", "wrong"}}, std::to_string(m_pop.GetPort()), kPop3PassRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSettings(c.settings);
        // Removes the error of the case before, so that exactly one row is expected each time.
        CMdbAccess(StorePath(), StoreConnectText(kTestPassword)).deleteMdb("DELETE FROM mail_error");
        AddMail(PhoneMail("a@phone.test", JisWord(Sjis(u8"名前一覧")), kDate, JisBody("")));
        m_view.events.clear();
        RunPass(m_receiver);
        const RowList rows = Query("SELECT mail_kbn, memora_id, user_id, address, server, port, error_msg "
                                   "FROM mail_error");
        const RowList expected = {{{"mail_kbn", "1"}, {"memora_id", ""}, {"user_id", ""}, {"address", ""},
                                   {"server", "127.0.0.1"}, {"port", c.port},
                                   {"error_msg", Pop3ResultMessage(c.result)}}};
        EXPECT_EQ(rows, expected);
        // The display ends after the opening step: no listing was read, so neither walk begins,
        // but it is still hidden.
        EXPECT_EQ(m_view.events,
                  (std::vector<std::string>{"text " + Sjis(u8"メール確認中"), "show 0/1", "hide"}));
        EXPECT_EQ(TakenCount(), "0");
        // Puts back both settings, whichever one the case had changed, so the next case fails for
        // its own reason only.
        SetSettings({{"mail_pop_port", std::to_string(m_pop.GetPort())}, {"mail_pop_password", "secret"}});
    }
}

TEST_F(ReceiverTest, NothingToDoMeansOnlyTheSettingsAreRead)
{
    const FieldMap noWords = {{"mail_ext_create", ""}, {"mail_ext_kidoku", ""}, {"mail_ext_send", ""},
                              {"mail_ext_recv", ""},   {"mail_ext_name", ""}};
    // Three ways to have nothing to do: no server, no port, or all five command words blank. A
    // mailbox need not be read when no command could be recognised in it.
    for (const FieldMap& settings : {FieldMap{{"mail_pop_ip", ""}}, FieldMap{{"mail_pop_port", ""}}, noWords}) {
        SetSettings(settings);
        m_requests.clear();
        RunPass(m_receiver);
        // One request in all: the receiver does not even ask which mails it has taken, and shows
        // no progress.
        EXPECT_EQ(m_requests, std::vector<std::string>{"getDefault"});
        EXPECT_TRUE(m_view.events.empty());
        SetSettings({{"mail_pop_ip", "127.0.0.1"}, {"mail_pop_port", std::to_string(m_pop.GetPort())},
                     {"mail_ext_kidoku", Sjis(u8"既読")}});
    }
}

TEST_F(ReceiverTest, ForgedSendersAreTakenButIgnoredWhenTheProviderIsTrusted)
{
    SetSettings({{"mail_trusted_authserv", "mx.memora.test"}});
    // Results count only from the configured server name: a pass from another name does not help
    // and a fail from it does no harm. An SPF pass for a different domain than the sender's is not
    // enough, and a second From field spoils even a DMARC pass.
    const struct {
        const char* name;
        std::string headers;  // besides From b@phone.test
        bool acted;
    } cases[] = {
        {"GenuineDkimPass", "Authentication-Results: mx.memora.test;\r\n\tdkim=pass header.d=phone.test\r\n", true},
        {"GenuineDmarcPassBesideForgedFail",
         "Authentication-Results: mx.memora.test; dmarc=pass (p=NONE) header.from=phone.test\r\n"
         "Authentication-Results: evil.example; dmarc=fail\r\n",
         true},
        {"OtherAuthservId", "Authentication-Results: evil.example; dmarc=pass header.from=phone.test\r\n", false},
        {"NoField", "", false},
        {"SpfForAnotherDomain",
         "Authentication-Results: mx.memora.test; spf=pass smtp.mailfrom=evil.example; dkim=fail header.d=phone.test\r\n",
         false},
        {"SecondFromField",
         "From: x@evil.example\r\nAuthentication-Results: mx.memora.test; dmarc=pass\r\n", false},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        // Each case has its own message to ユーザB, so its read date shows which of the mails was
        // acted on.
        ids.push_back(AddMemora(kIdA, kIdB, "20080716050000000", "x", false));
        AddMail(PhoneMail("b@phone.test", ReadSubject(ids.back()), kDate, JisBody(""), c.headers));
    }
    RunPass(m_receiver);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ReadDate(ids[i]), cases[i].acted ? kDateStamp : "") << cases[i].name;
    }
    // The mails that were not acted on are taken as well, so later polls do not check them again.
    EXPECT_EQ(TakenCount(), std::to_string(std::size(cases)));
}

TEST_F(ReceiverTest, MailsWrittenByIPhoneAndGmail)
{
    const std::string toB = AddMemora(kIdA, kIdB, "20240716100000000", "x", false);
    const std::string toC = AddMemora(kIdA, kIdC, "20240716100000000", "x", false);
    // iPhone: UTF-8 Base64 subject with the tag left outside the word, Base64 body, References.
    AddMail(PhoneMail(Utf8Word(u8"太郎") + " <b@phone.test>", Utf8Word(u8"Re: 既読") + " [MEMORA-ID#" + toB + "]",
                      "Tue, 16 Jul 2024 18:09:05 +0900",
                      "Content-Type: text/plain;\r\n\tcharset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                          + Base64(Utf8(u8"了解です\n")) + "\r\n",
                      "References: <notice-1@memora.test>\r\nIn-Reply-To: <notice-1@memora.test>\r\n"
                      "X-Mailer: iPhone Mail (21F90)\r\n"));
    // Gmail: read and answer at once (the notice's last subject), folded over two words, as
    // multipart/alternative with a UTF-8 plain part and an HTML part.
    const std::string boundary = "000000000000a1b2c3";
    // The folded subject joins to "Re: 既読 [MEMORA-ID#n]作成：ユーザA", two commands in one mail: the
    // message to ユーザC is marked as read and an answer to ユーザA is created from the body.
    AddMail(PhoneMail("=?UTF-8?B?" + Base64(Utf8(u8"花子")) + "?= <c@phone.test>",
                      Utf8Word(u8"Re: 既読") + " [MEMORA-ID#" + toC + "]\r\n " + Utf8Word(u8"作成：ユーザA"),
                      "Tue, 16 Jul 2024 18:10:00 +0900",
                      "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary
                          + "\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                          + Base64(Utf8(u8"明日伺います。\r\n")) + "\r\n--" + boundary
                          + "\r\nContent-Type: text/html; charset=\"UTF-8\"\r\n\r\n<div dir=\"ltr\">x</div>\r\n--"
                          + boundary + "--\r\n",
                      "References: <notice-2@memora.test>\r\n"));

    RunPass(m_receiver);
    EXPECT_EQ(ReadDate(toB), "20240716180905000");
    EXPECT_EQ(ReadDate(toC), "20240716181000000");
    // Messages above the number of toC are those the pass itself created. There is just one: the
    // answer, with the text of the plain part converted to Shift_JIS. The first mail also has a
    // body, but without a create word it is not used.
    const RowList created = Query("SELECT from_id, to_id, memora_date, memora FROM memora WHERE memora_id > ?id",
                                  {{"id", toC}});
    const RowList expected = {{{"from_id", kIdC}, {"to_id", kIdA}, {"memora_date", "20240716181000000"},
                               {"memora", Sjis(u8"明日伺います。\r\n")}}};
    EXPECT_EQ(created, expected);
}

TEST(Receiver, RefusedApopIsFollowedByUserAndPass)
{
    TestApplication();
    // This test has no fixture, so it copies the template store into a directory of its own and
    // builds window and receiver by hand.
    TempDir dir;
    std::filesystem::copy_file(TemplateStorePath(), dir.File(kStoreFileName));
    const StoreLocation location{dir.Path(), kTestPassword};
    std::atomic<int> connections{0};
    CScriptedServer server([&connections](CScriptedConnection& c) {
        ++connections;
        // The text in angle brackets is the timestamp by which a POP3 server offers APOP; without
        // it the client would have nothing to compute the digest from.
        c.Send("+OK ready <1896.697170952@pop.memora.test>\r\n");
        for (std::string line; !(line = c.ReadLine()).empty();) {
            // The first four letters are enough to tell the commands apart. Only APOP is refused;
            // commands not named below get a plain +OK, among them USER and PASS.
            const std::string verb = line.substr(0, 4);
            if (verb == "APOP") {
                c.Send("-ERR [AUTH] refused\r\n");
            } else if (verb == "UIDL") {
                // An empty listing: the mailbox can be read but has no mails, so the pass ends
                // without fetching anything.
                c.Send("+OK\r\n.\r\n");
            } else if (verb == "CAPA") {
                c.Send("+OK\r\nUSER\r\n.\r\n");
            } else {
                c.Send("+OK\r\n");
            }
            if (verb == "QUIT") {
                return;
            }
        }
    });
    CDataStore(location).setDefault({{"mail_pop_ip", "127.0.0.1"}, {"mail_pop_port", std::to_string(server.GetPort())},
                                     {"mail_pop_acount", "board"}, {"mail_pop_password", "secret"}});
    auto window = std::make_shared<CEventLoopWindow>(
        [&location](const char* name, void* const* args) { return RunStoreRequest(location, name, args); });
    CMailReceiver receiver;
    receiver.SetPeriod(kNoTickMs);
    receiver.Activate(window);
    RunWorkerPass(receiver, *window);
    window->Close();

    // One connection for the refused APOP and a second one for USER and PASS.
    EXPECT_EQ(connections, 2);
    const std::string received = server.GetReceived();
    const auto apop = received.find("APOP board ");
    const auto user = received.find("USER board\r\nPASS secret\r\n");
    EXPECT_NE(apop, std::string::npos) << received;
    EXPECT_NE(user, std::string::npos) << received;
    // The received text holds both sessions one after the other. The first QUIT lies between APOP
    // and USER, which shows that the first session was ended properly before the second login
    // began.
    EXPECT_LT(apop, received.find("QUIT\r\n")) << received;
    EXPECT_LT(received.find("QUIT\r\n"), user) << received;
    EXPECT_NE(received.find("UIDL\r\n", user), std::string::npos) << received;
    CMdbAccess db(dir.File(kStoreFileName), StoreConnectText(kTestPassword));
    RowList errors;
    EXPECT_EQ(db.selectMdb("SELECT error_no FROM mail_error", errors), 0);
}

} // namespace
