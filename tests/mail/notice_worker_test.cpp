// The two notice workers end to end: due rows in a real store, the workers' window on a Qt event
// loop, a real SMTP server (Exim), and Python's email package reading what arrived.

#include "mail/EventLoopWindow.h"
#include "mail/MailTestSupport.h"
#include "mail/Notices.h"
#include "mail/QtEventLoop.h"
#include "peers/ScriptedServer.h"
#include "peers/SmtpServer.h"
#include "protocols/SmtpClient.h"
#include "runtime/MailDate.h"
#include "store/StoreFixture.h"
#include "store/StoreRequests.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* kWriter = "0000000000000001";
constexpr const char* kReader = "0000000000000002";
constexpr const char* kSecondReader = "0000000000000003";
constexpr const char* kThirdReader = "0000000000000004";
constexpr const char* kNoAddress = "0000000000000005";
constexpr const char* kRefused = "0000000000000006";
constexpr const char* kRefusedAddress = "refused@phone.test";
// Short periods keep the tests quick; the passes are the same.
constexpr std::uint32_t kTestPeriodMs = 100;

struct RecordingView : IProgressView {
    std::vector<std::string> events;
    void OnProgressText(const std::string& text) override { events.push_back("text " + text); }
    void OnProgressShow(int position, int count) override { events.push_back("show " + std::to_string(position) + "/" + std::to_string(count)); }
    void OnProgressHide() override { events.push_back("hide"); }
};

// An owner of the two notifiers: its window runs the store's request table and notes every
// request name. Destroying it closes the window first, as the real owners do.
struct NoticeOwner {
    explicit NoticeOwner(const StoreLocation& location)
        : window(std::make_shared<CEventLoopWindow>(
              [this, location](const char* name, void* const* args) {
                  requests.push_back(name);
                  return RunStoreRequest(location, name, args);
              },
              &view))
    {
        for (CMailWorker* worker : {static_cast<CMailWorker*>(&readNotifier), static_cast<CMailWorker*>(&newMessageNotifier)})
            worker->SetPeriod(kTestPeriodMs);
    }
    ~NoticeOwner() { window->Close(); }

    RecordingView view;
    std::vector<std::string> requests;  // window thread only
    std::shared_ptr<CEventLoopWindow> window;
    CReadNotifier readNotifier;
    CNewMessageNotifier newMessageNotifier;
};

class NoticeWorkerTest : public StoreTest {
protected:
    static void SetUpTestSuite()
    {
        SmtpServerOptions options;
        options.refusedRecipients = {kRefusedAddress};
        s_smtp = new CSmtpServer(options);
        ASSERT_TRUE(s_smtp->Start()) << s_smtp->GetError();
    }
    static void TearDownTestSuite()
    {
        delete s_smtp;
        s_smtp = nullptr;
    }

    void SetUp() override
    {
        StoreTest::SetUp();
        TestApplication();
        m_store->setDefault(SenderSettings(*s_smtp, {{"mail_subject", Sjis(u8"伝言が読まれました")},
                                                     {"mail_subject2", Sjis(u8"伝言が届きました")},
                                                     {"mail_ext_kidoku", Sjis(u8"既読")},
                                                     {"mail_ext_create", Sjis(u8"作成")},
                                                     {"mail_sep_extra", Sjis(u8"：")},
                                                     {"mail_resend", "true"}}));
        int order = 1;
        for (const auto& [id, name, mail] : std::vector<std::tuple<const char*, const char8_t*, std::string>>{
                 {kWriter, u8"書き手", "writer@phone.test"},
                 {kReader, u8"受け手", "reader@phone.test"},
                 {kSecondReader, u8"二人目", "second@phone.test"},
                 {kThirdReader, u8"三人目", "third@phone.test"},
                 {kNoAddress, u8"無し", ""},
                 {kRefused, u8"拒否", kRefusedAddress}})
            m_store->saveUser(id, Sjis(name), mail, order++);
    }

    std::string AddMessage(const char* to, const std::string& date, const std::string& text, bool readNotice = true)
    {
        m_store->addMemora(kWriter, to, date, text, readNotice);
        return QueryValue("SELECT max(memora_id) FROM memora");
    }

    std::string Column(const std::string& memoraId, const std::string& column)
    {
        return QueryValue("SELECT " + column + " FROM memora WHERE memora_id = ?id", {{"id", memoraId}});
    }

    static std::vector<ReceivedMail> MailsTo(const std::string& address)
    {
        std::vector<ReceivedMail> found;
        for (const auto& mail : s_smtp->GetMails()) {
            for (const auto& recipient : mail.recipients) {
                if (recipient == address)
                    found.push_back(mail);
            }
        }
        return found;
    }

    // Exim stores a mail only after its final 250, which the notifier may have taken in and
    // recorded first: waits until `count` mails to the address are stored, or 10 s.
    static std::vector<ReceivedMail> WaitForMailsTo(const std::string& address, std::size_t count)
    {
        std::vector<ReceivedMail> found = MailsTo(address);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            found = MailsTo(address);
        }
        return found;
    }

    static CSmtpServer* s_smtp;
};

CSmtpServer* NoticeWorkerTest::s_smtp = nullptr;

std::string NewMessageBody(const std::u8string& writer, const std::u8string& text, const std::string& memoraId)
{
    const std::string tag = "[MEMORA-ID#" + memoraId + "]";
    return Utf8(u8"[ ") + Utf8(writer.c_str()) + Utf8(u8" ]さんからの、伝言をお預かりしています。\r\n") +
           Utf8(u8"書き込んだ時間：2008年07月16日 05時00分\r\n") + "==========\r\n" + Utf8(text.c_str()) + "\r\n" +
           "==========\r\n" + Utf8(u8"携帯からの伝言の既読は、下記の内容をコピー件名に貼り付けて返信してください。\r\n") +
           "----------\r\n" + Utf8(u8"既読") + tag + "\r\n" + "----------\r\n" +
           Utf8(u8"既読＋伝言作成 は、下記の内容をコピー件名に貼り付けて返信してください。\r\n") + "----------\r\n" +
           Utf8(u8"既読") + tag + Utf8(u8"作成：") + Utf8(writer.c_str()) + "\r\n";
}

TEST_F(NoticeWorkerTest, AMessageToThreeUsersReachesEachPhoneAsWritten)
{
    const std::u8string text = u8"明日の会議は10時からです。\r\n.\r\n資料をお願いします。";
    std::vector<std::pair<std::string, std::string>> rows;  // memora_id, address
    for (const auto& [to, address] : std::vector<std::pair<const char*, std::string>>{
             {kReader, "reader@phone.test"}, {kSecondReader, "second@phone.test"}, {kThirdReader, "third@phone.test"}})
        rows.emplace_back(AddMessage(to, "20080716050034123", Sjis(text.c_str())), address);

    NoticeOwner owner(m_location);
    owner.newMessageNotifier.Activate(owner.window);
    ASSERT_TRUE(RunEventsUntil([&] { return Column(rows.back().first, "wrt_send") == "2"; }, 20s));
    RunEventsFor(3 * std::chrono::milliseconds(kTestPeriodMs));

    const std::vector<std::u8string> names = {u8"受け手", u8"二人目", u8"三人目"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [memoraId, address] = rows[i];
        SCOPED_TRACE(address);
        EXPECT_EQ(Column(memoraId, "wrt_send"), "2");
        EXPECT_EQ(Column(memoraId, "wrt_send_date").size(), 17u);
        const auto mails = WaitForMailsTo(address, 1);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].sender, "board@memora.test");
        EXPECT_EQ(mails[0].authenticator, "cram");
        const DecodedMail decoded = DecodeWithPython(mails[0].data);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.from, Utf8(u8"管理者 <board@memora.test>"));
        EXPECT_EQ(decoded.to, Utf8(names[i].c_str()) + " <" + address + ">");
        EXPECT_EQ(decoded.subject, Utf8(u8"伝言が届きました"));
        EXPECT_EQ(decoded.date.substr(decoded.date.size() - 5), MailDateNow().Right(5).GetText()) << "the machine's offset";
        EXPECT_EQ(decoded.charset, "iso-2022-jp");
        // The end of DATA ("\r\n.\r\n") gives the text one more line end at the receiver.
        EXPECT_EQ(decoded.body, NewMessageBody(u8"書き手", text, memoraId) + "\r\n");
        EXPECT_EQ(decoded.fields, (std::vector<std::string>{"From", "To", "Date", "Subject", "Content-Type",
                                                           "Content-Transfer-Encoding"}));
    }
    EXPECT_TRUE(MailsTo("writer@phone.test").empty()); // the read notifier was not running
    // One pass had work: a status text and a position per row, then one hide.
    const std::string status = "text " + Sjis(u8"メール送信中");
    EXPECT_EQ(owner.view.events, (std::vector<std::string>{status, "show 1/3", status, "show 2/3", status, "show 3/3", "hide"}));
}

TEST_F(NoticeWorkerTest, APassMakesItsRequestsInOrder)
{
    NoticeOwner owner(m_location);
    owner.newMessageNotifier.Activate(owner.window);
    // Idle passes: the due rows, nothing else, and no progress.
    ASSERT_TRUE(RunEventsUntil([&] { return owner.requests.size() >= 3; }, 10s));
    const std::vector<std::string> idle(owner.requests.begin(), owner.requests.begin() + 3);
    EXPECT_EQ(idle, (std::vector<std::string>{"getSendWMemora", "getSendWMemora", "getSendWMemora"}));
    EXPECT_TRUE(owner.view.events.empty());

    // Oldest first: one without address, one delivered, one refused (resend on).
    owner.newMessageNotifier.Deactivate();
    RunEventsFor(3 * std::chrono::milliseconds(kTestPeriodMs));
    const std::string skipped = AddMessage(kNoAddress, "20080716050000000", "a");
    const std::string sent = AddMessage(kReader, "20080716050001000", "b");
    const std::string refused = AddMessage(kRefused, "20080716050002000", "c");
    NoticeOwner second(m_location);
    second.newMessageNotifier.Activate(second.window);
    ASSERT_TRUE(RunEventsUntil([&] { return Column(refused, "wrt_send_date").size() == 17; }, 20s));
    // The settings are read once, for the whole pass.
    // Each notice is claimed before it goes.
    ASSERT_GE(second.requests.size(), 8u);
    const std::vector<std::string> pass(second.requests.begin(), second.requests.begin() + 8);
    EXPECT_EQ(pass, (std::vector<std::string>{"getSendWMemora", "getDefault", "skipWMemora", "claimWMemora", "sendWMemora",
                                               "claimWMemora", "setMailError", "resendWMemora"}));
    // The address-less row is given up at once, without a record, although resend is on.
    EXPECT_EQ(Column(skipped, "wrt_send"), "3");
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error WHERE memora_id = ?id", {{"id", skipped}}), "0");
    EXPECT_EQ(Column(sent, "wrt_send"), "2");
    EXPECT_EQ(Column(refused, "wrt_send"), "1");
}

// The StoreTimestamp ten minutes after the given one.
std::string TenMinutesAfter(const std::string& stamp)
{
    DateFields fields;
    fields.year = std::stoi(stamp.substr(0, 4));
    fields.month = std::stoi(stamp.substr(4, 2));
    fields.day = std::stoi(stamp.substr(6, 2));
    fields.hour = std::stoi(stamp.substr(8, 2));
    fields.minute = std::stoi(stamp.substr(10, 2));
    fields.second = std::stoi(stamp.substr(12, 2));
    fields.millisecond = std::stoi(stamp.substr(14, 3));
    DateSpan span;
    span.minutes = 10;
    return CDateTime(fields).Add(span).Format(kStoreTimestampFormat).GetText();
}

TEST_F(NoticeWorkerTest, AFailedNoticeIsRecordedAndResentOnlyForExactlyTrue)
{
    struct Case {
        const char* name;
        bool readNotice;  // else a new-message notice
        const char* resend;
        const char* kind;
        const char* state;
    } cases[] = {
        {"new message, resend", false, "true", "2", "1"},
        {"new message, upper case", false, "TRUE", "2", "3"},
        {"new message, empty setting", false, "", "2", "3"},
        {"read notice, resend", true, "true", "3", "1"},
        {"read notice, no resend", true, "false", "3", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->setDefault({{"mail_resend", c.resend}});
        // The notice goes to the refused address: the recipient's, or the writer's for a read notice.
        if (c.readNotice)
            m_store->addMemora(kRefused, kReader, "20080716050034123", "x", true);
        else
            m_store->addMemora(kWriter, kRefused, "20080716050034123", "x", true);
        const std::string id = QueryValue("SELECT max(memora_id) FROM memora");
        const char* stateColumn = c.readNotice ? "ret_send" : "wrt_send";
        const char* dateColumn = c.readNotice ? "ret_send_date" : "wrt_send_date";
        if (c.readNotice) {
            m_store->sendWMemora(id, "20080716050035000");
            m_store->readMemora(id, "20080716180900000");
        }
        NoticeOwner owner(m_location);
        CMailWorker& worker = c.readNotice ? static_cast<CMailWorker&>(owner.readNotifier) : owner.newMessageNotifier;
        worker.Activate(owner.window);
        ASSERT_TRUE(RunEventsUntil([&] { return Column(id, dateColumn).size() == 17; }, 20s));
        RunEventsFor(5 * std::chrono::milliseconds(kTestPeriodMs)); // later passes leave it alone

        const RowList errors = Query("SELECT * FROM mail_error WHERE memora_id = ?id", {{"id", id}});
        ASSERT_EQ(errors.size(), 1u);
        const FieldMap& error = errors[0];
        EXPECT_EQ(FieldValue(error, "mail_kbn"), c.kind);
        EXPECT_EQ(FieldValue(error, "user_id"), kRefused);
        EXPECT_EQ(FieldValue(error, "address"), kRefusedAddress);
        EXPECT_EQ(FieldValue(error, "server"), "127.0.0.1");
        EXPECT_EQ(FieldValue(error, "port"), std::to_string(s_smtp->GetPort()));
        // The fixed text, then the line Exim refused the recipient with.
        const std::string& text = FieldValue(error, "error_msg");
        EXPECT_EQ(text.rfind(std::string(ResultMessage(kSmtpRecipientRefused)) + " (5", 0), 0u) << text;
        EXPECT_EQ(text.back(), ')') << text;
        const std::string& failedAt = FieldValue(error, "error_date");
        ASSERT_EQ(failedAt.size(), 17u);
        EXPECT_EQ(Column(id, stateColumn), c.state);
        EXPECT_EQ(Column(id, dateColumn), std::string(c.state) == "1" ? TenMinutesAfter(failedAt) : failedAt);
    }
}

TEST_F(NoticeWorkerTest, AReadNoticeGoesToTheWriterOnceTheMessageIsRead)
{
    const std::u8string text = u8"会議室を予約しました。";
    const std::string id = AddMessage(kReader, "20080716050034123", Sjis(text.c_str()));
    const std::string unwanted = AddMessage(kReader, "20080716050035000", "no notice wanted", false);
    m_store->sendWMemora(id, "20080716050035000");
    m_store->sendWMemora(unwanted, "20080716050035000");
    NoticeOwner owner(m_location);
    owner.readNotifier.Activate(owner.window);

    // Unread: nothing to tell.
    RunEventsFor(5 * std::chrono::milliseconds(kTestPeriodMs));
    EXPECT_TRUE(MailsTo("writer@phone.test").empty());
    EXPECT_EQ(Column(id, "ret_send"), "1");

    m_store->readMemora(unwanted, "20080716180800000");
    m_store->readMemora(id, "20080716180900000");
    ASSERT_TRUE(RunEventsUntil([&] { return Column(id, "ret_send") == "2"; }, 20s));
    const auto toWriter = WaitForMailsTo("writer@phone.test", 1);
    ASSERT_EQ(toWriter.size(), 1u);
    const DecodedMail decoded = DecodeWithPython(toWriter[0].data);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.to, Utf8(u8"書き手 <writer@phone.test>"));
    EXPECT_EQ(decoded.subject, Utf8(u8"伝言が読まれました"));
    EXPECT_EQ(decoded.body, Utf8(u8"[ 受け手 ]さんは、下記の伝言を読みました。\r\n読んだ時間：2008年07月16日18時09分\r\n----------\r\n") +
                                Utf8(text.c_str()) + "\r\n");
    EXPECT_EQ(Column(unwanted, "ret_send"), "0");
}

// The StoreTimestamp of now and the given number of seconds.
std::string SecondsFromNow(std::uint16_t seconds)
{
    CDateTime now;
    now.SetNow();
    DateSpan span;
    span.seconds = seconds;
    return now.Add(span).Format(kStoreTimestampFormat).GetText();
}

// Both notifiers idle on the window's own kept connection, as the program runs them: every row that
// falls due is noticed at a pass soon after, whether it fell due by the clock alone, by a write on
// another connection (another process, another window) or by a write through the window's own
// connection (a phone's command).
TEST_F(NoticeWorkerTest, IdlePassesNoticeEveryRowThatFallsDueWhoeverWroteIt)
{
    const std::string later = AddMessage(kReader, "20080716050034123", "later");
    m_store->resendWMemora(later, SecondsFromNow(2));
    std::string readByPhone = AddMessage(kThirdReader, "20080716050035123", "read by phone");
    m_store->sendWMemora(readByPhone, "20080716050035123");
    auto window = std::make_shared<CEventLoopWindow>(m_location);
    CReadNotifier readNotifier;
    CNewMessageNotifier newMessageNotifier;
    for (CMailWorker* worker : {static_cast<CMailWorker*>(&readNotifier), static_cast<CMailWorker*>(&newMessageNotifier)}) {
        worker->SetPeriod(kTestPeriodMs);
        worker->Activate(window);
    }
    const auto idle = 5 * std::chrono::milliseconds(kTestPeriodMs);
    RunEventsFor(idle);
    EXPECT_EQ(Column(later, "wrt_send"), "1") << "not due yet";
    EXPECT_TRUE(RunEventsUntil([&] { return Column(later, "wrt_send") == "2"; }, 10s)) << "due by the clock";

    RunEventsFor(idle);
    const std::string elsewhere = AddMessage(kSecondReader, "20080716050036123", "written elsewhere");
    EXPECT_TRUE(RunEventsUntil([&] { return Column(elsewhere, "wrt_send") == "2"; }, 10s)) << "another connection";

    RunEventsFor(idle);
    std::string readTime = "20080716180900000";
    void* args[] = {&readByPhone, &readTime};
    auto marked = std::async(std::launch::async, [&] { return window->StoreRequest("readMemora", args); });
    EXPECT_TRUE(RunEventsUntil([&] { return Column(readByPhone, "ret_send") == "2"; }, 10s)) << "the same connection";
    EXPECT_EQ(marked.get(), 0);
    EXPECT_EQ(WaitForMailsTo("reader@phone.test", 1).size(), 1u);
    EXPECT_EQ(WaitForMailsTo("second@phone.test", 1).size(), 1u);
    EXPECT_EQ(WaitForMailsTo("writer@phone.test", 1).size(), 1u);
    window->Close();
}

// An idle notifier leaves its poll with the window between passes: deactivated, it polls no more;
// destroyed on the window thread while its window is still open, it does not wait for that thread.
TEST_F(NoticeWorkerTest, AnIdleNotifierLetsGoOfItsWindowAtOnce)
{
    const auto period = std::chrono::milliseconds(kTestPeriodMs);
    NoticeOwner owner(m_location);
    owner.newMessageNotifier.Activate(owner.window);
    ASSERT_TRUE(RunEventsUntil([&] { return owner.requests.size() >= 2; }, 10s));
    owner.newMessageNotifier.Deactivate();
    RunEventsFor(2 * period);
    const std::size_t afterDeactivate = owner.requests.size();
    RunEventsFor(5 * period);
    EXPECT_EQ(owner.requests.size(), afterDeactivate);

    auto idle = std::make_unique<CReadNotifier>();
    idle->SetPeriod(kTestPeriodMs);
    idle->Activate(owner.window);
    ASSERT_TRUE(RunEventsUntil([&] { return owner.requests.size() >= afterDeactivate + 2; }, 10s));
    const auto begin = std::chrono::steady_clock::now();
    idle.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

TEST_F(NoticeWorkerTest, DestroyingTheOwnerDuringADeliveryReturnsAtOnceAndLeavesTheRowsDue)
{
    // An SMTP server that takes the connection and never greets: the first row hangs in delivery.
    CScriptedServer silent([](CScriptedConnection& connection) { connection.WaitForClose(30s); });
    m_store->setDefault({{"mail_smtp_port", std::to_string(silent.GetPort())}});
    std::vector<std::string> ids;
    for (const char* to : {kReader, kSecondReader, kThirdReader})
        ids.push_back(AddMessage(to, "20080716050034123", "x"));

    auto owner = std::make_unique<NoticeOwner>(m_location);
    owner->newMessageNotifier.Activate(owner->window);
    ASSERT_TRUE(RunEventsUntil([&] { return silent.GetConnectionCount() == 1; }, 10s));
    const auto begin = std::chrono::steady_clock::now();
    owner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    EXPECT_EQ(silent.GetConnectionCount(), 1); // no further row was started
    for (const auto& id : ids) {
        EXPECT_EQ(Column(id, "wrt_send"), "1");
        EXPECT_EQ(Column(id, "wrt_send_date"), "");
    }
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), "0");
}

TEST_F(NoticeWorkerTest, AfterDeactivateAPassInProgressChangesNothingMore)
{
    // The server drops the first connection after a while: the notice at hand fails after the
    // worker was deactivated, and its failure is written nowhere.
    CScriptedServer dropping([](CScriptedConnection& connection) { connection.WaitForClose(400ms); });
    m_store->setDefault({{"mail_smtp_port", std::to_string(dropping.GetPort())}});
    const std::string first = AddMessage(kReader, "20080716050034123", "x");
    const std::string second = AddMessage(kSecondReader, "20080716050035123", "y");

    NoticeOwner owner(m_location);
    owner.newMessageNotifier.Activate(owner.window);
    ASSERT_TRUE(RunEventsUntil([&] { return dropping.GetConnectionCount() == 1; }, 10s));
    owner.newMessageNotifier.Deactivate();
    const std::size_t requests = owner.requests.size();
    RunEventsFor(1s);
    dropping.WaitIdle();
    // The pass ended before the second row: the worker has no window any more, and no request
    // reached the window.
    EXPECT_EQ(owner.requests.size(), requests);
    EXPECT_EQ(dropping.GetConnectionCount(), 1);
    for (const auto& id : {first, second}) {
        EXPECT_EQ(Column(id, "wrt_send"), "1");
        EXPECT_EQ(Column(id, "wrt_send_date"), "");
    }
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), "0");
}

TEST_F(NoticeWorkerTest, ASentNoticeWhoseStateCannotBeWrittenIsNotSentAgain)
{
    const std::string id = AddMessage(kReader, "20080716050034123", "x");
    const std::size_t before = MailsTo("reader@phone.test").size();
    // Another connection holds the write lock: the queue is read and the notice goes out, but every
    // write gives up after the busy timeout, so the row still reads due.
    auto holder = std::make_unique<CMdbAccess>(StorePath(), StoreConnectText(Password()));
    ASSERT_TRUE(holder->Begin());
    NoticeOwner owner(m_location);
    owner.newMessageNotifier.Activate(owner.window);
    ASSERT_TRUE(RunEventsUntil([&] { return MailsTo("reader@phone.test").size() > before; }, 20s));
    RunEventsFor(6s);  // passes enough to send it again
    EXPECT_EQ(MailsTo("reader@phone.test").size(), before + 1);
    EXPECT_EQ(Column(id, "wrt_send"), "1");

    holder->Rollback();
    holder.reset();
    ASSERT_TRUE(RunEventsUntil([&] { return Column(id, "wrt_send") == "2"; }, 10s));
    RunEventsFor(5 * std::chrono::milliseconds(kTestPeriodMs));
    EXPECT_EQ(MailsTo("reader@phone.test").size(), before + 1);
}

TEST(NoticeTexts, TimesKeepTheirZerosAndOnlyTheNewMessageNoticeHasASpace)
{
    EXPECT_EQ(StoreTimeText("20080716050034123", true), Sjis(u8"2008年07月16日 05時00分"));
    EXPECT_EQ(StoreTimeText("20080716180900000", false), Sjis(u8"2008年07月16日18時09分"));
    EXPECT_EQ(StoreTimeText("20080716180900000", true), Sjis(u8"2008年07月16日 18時09分"));
    EXPECT_EQ(StoreTimeText("2008", false), Sjis(u8"2008年月日時分")); // short text: no crash, digits missing
}

TEST(NoticeTexts, EmptyCommandWordsLeaveTheBareTag)
{
    const FieldMap mail = NewMessageNoticeMail({{"memora_id", "42"},
                                                {"to_name", "W"},
                                                {"from_name", "R"},
                                                {"from_mail", "r@x"},
                                                {"memora", "m"},
                                                {"memora_date", "20080716050034123"},
                                                {"mail_subject2", "s"}});
    const std::string& body = FieldValue(mail, "body");
    EXPECT_NE(body.find("----------\r\n[MEMORA-ID#42]\r\n----------\r\n"), std::string::npos);
    EXPECT_TRUE(body.ends_with("----------\r\n[MEMORA-ID#42]W\r\n")) << body;
    EXPECT_EQ(FieldValue(mail, "recv_name"), "R");
    EXPECT_EQ(FieldValue(mail, "recv_mail"), "r@x");
    EXPECT_EQ(FieldValue(mail, "title"), "s");
}

} // namespace
