// Outgoing mail: the message as it is built, and its delivery through the configured server or,
// without one, to the recipient's mail exchangers found through a real DNS server (dnsmasq).

#include "ScopedTimeZone.h"
#include "mail/EventLoopWindow.h"
#include "mail/MailTestSupport.h"
#include "mail/Notices.h"
#include "mail/OutgoingMail.h"
#include "mail/QtEventLoop.h"
#include "peers/DnsServer.h"
#include "peers/SmtpServer.h"
#include "protocols/HeaderWords.h"
#include "protocols/SmtpClient.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A mail exchanger that takes connections and drops them at once, counting them.
class DroppingExchanger {
public:
    // Listens on its own loopback address but on the caller's port, so a single exchanger port
    // setting leads to this listener and to the real server alike. A failed bind or listen is only
    // recorded; the thread starts either way, and the test has to ask IsListening().
    DroppingExchanger(const char* address, int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        // Lets bind succeed while closed connections from an earlier listener on the same address
        // and port still linger in TIME_WAIT.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &where.sin_addr);
        m_listening = bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && listen(m_fd, 8) == 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd ready{m_fd, POLLIN, 0};
                // The 20 ms timeout lets the loop look at m_stop again. A blocking accept would
                // keep the destructor waiting in join() until somebody connected.
                if (poll(&ready, 1, 20) == 1) {
                    const int client = accept(m_fd, nullptr, nullptr);
                    if (client >= 0) {
                        // Counted before the close: a client that has seen its connection drop is
                        // already in the count, so a test may read Connections() as soon as the
                        // delivery returns.
                        ++m_connections;
                        close(client);
                    }
                }
            }
        });
    }
    ~DroppingExchanger()
    {
        // The order matters: the thread must have ended before the descriptor is closed, or it
        // could poll a number that the process has since reused.
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    bool IsListening() const { return m_listening; }
    int Connections() const { return m_connections; }

private:
    // Shared with the thread without a lock: set before the thread starts and closed only after it
    // has been joined.
    int m_fd = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// The SMTP and DNS servers are started once for the suite, while the settings, worker and window
// are set up again for each test. Stored mails therefore pile up across tests, which is why
// deliveries are told apart by a recipient address of their own.
class OutgoingMailTest : public StoreTest {
protected:
    static void SetUpTestSuite()
    {
        SmtpServerOptions options;
        // Lets the real server, reached as the last exchanger, turn down one address while it
        // accepts the others.
        options.refusedRecipients = {"refused@phone.test"};
        options.tls = true;
        s_smtp = new CSmtpServer(options);
        ASSERT_TRUE(s_smtp->Start()) << s_smtp->GetError();
        // Two exchangers share preference 10 and one has 20; the one with 20 is the real server.
        s_dns = new CDnsServer({{"phone.test", "mx20.phone.test", 20},
                                {"phone.test", "mx10a.phone.test", 10},
                                {"phone.test", "mx10b.phone.test", 10},
                                {"zero.test", "mx0.zero.test", 0},
                                {"zero.test", "mx5.zero.test", 5}},
                               {{"mx20.phone.test", "127.0.0.1"},
                                {"mx10a.phone.test", "127.0.0.2"},
                                {"mx10b.phone.test", "127.0.0.3"},
                                {"mx0.zero.test", "127.0.0.1"},
                                {"mx5.zero.test", "127.0.0.4"},
                                {"nomx.phone.test", "127.0.0.5"}},
                               {"phone.test", "zero.test"});
        ASSERT_TRUE(s_dns->Start()) << s_dns->GetError();
    }
    static void TearDownTestSuite()
    {
        // If the SMTP server did not start, the DNS server was never created; its pointer is still
        // null and the delete does nothing.
        delete s_dns;
        delete s_smtp;
        s_dns = nullptr;
        s_smtp = nullptr;
    }

    void SetUp() override
    {
        StoreTest::SetUp();
        TestApplication();
        m_store->setDefault(SenderSettings(*s_smtp));
        DeliveryOptions options;
        // MX lookups go to the suite's own DNS server, the one that knows the .test zones.
        options.lookup.server = s_dns->GetServer();
        options.lookup.timeoutMs = 2000;
        // Mail exchangers normally listen on port 25. Here every exchanger address is contacted on
        // the test server's port, so the droppers must bind that same port.
        options.exchangerPort = s_smtp->GetPort();
        options.trustLocation = s_smtp->GetCaFile();
        m_worker.SetDeliveryOptions(options);
        m_worker.SetPeriod(3'600'000); // running, but no pass of its own during the test
        m_window = std::make_shared<CEventLoopWindow>(m_location);
        m_worker.Activate(m_window);
        // Deliveries give up once their worker stops; this one must have begun to run.
        ASSERT_TRUE(RunEventsUntil([&] { return m_worker.IsRunning(); }, 5s));
    }
    // NoSettingsNoMail has closed the window itself by now, so Close() runs a second time there.
    void TearDown() override { m_window->Close(); }

    // ComposeAndSend with the settings read as a pass reads them (on the window's thread the
    // worker's request runs at once).
    int Send(const std::string& address, const std::string& body = "body")
    {
        FieldMap settings;
        m_worker.Store().getDefault(settings);
        // The settings are read anew for each call, so a test can change the store between two
        // sends and the next one uses the new values.
        return ComposeAndSend(MakeDeliveryContext(m_worker, std::move(settings)),
                              {{"recv_name", Sjis(u8"受け手")}, {"recv_mail", address}, {"body", body}, {"title", "t"}});
    }

    // The mails stored for the address; waits a little for `expected` of them (the server stores
    // a message just after its final reply).
    static std::vector<ReceivedMail> MailsTo(const std::string& address, std::size_t expected = 1)
    {
        std::vector<ReceivedMail> found;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            // GetMails() is searched from the start in each round, so keeping the earlier finds
            // would count the same mail twice.
            found.clear();
            for (const auto& mail : s_smtp->GetMails()) {
                // Only the first recipient is compared, which is enough because Send() names a
                // single one.
                if (!mail.recipients.empty() && mail.recipients.front() == address)
                    found.push_back(mail);
            }
        } while (found.size() < expected && std::chrono::steady_clock::now() < deadline &&
                 (std::this_thread::sleep_for(10ms), true));
        // May hold more than `expected` mails, so a caller that wants exactly one still has to
        // check the size. With `expected` 0 the loop ends after a single look, without sleeping.
        return found;
    }

    static std::string BodyOf(const std::string& data)
    {
        // The first blank line ends the headers. In "A: b\r\n\r\nhi" it is found at 4, and the
        // body starts at 8, past the four octets of the two line ends. Data without a blank line
        // gives an empty body.
        const auto blank = data.find("\r\n\r\n");
        return blank == std::string::npos ? std::string() : data.substr(blank + 4);
    }

    std::shared_ptr<CEventLoopWindow> m_window;
    CNewMessageNotifier m_worker;

    static CSmtpServer* s_smtp;
    static CDnsServer* s_dns;
};

CSmtpServer* OutgoingMailTest::s_smtp = nullptr;
CDnsServer* OutgoingMailTest::s_dns = nullptr;

TEST(ComposeMessage, HeadersInOrderWithEncodedNamesAndDoubledDots)
{
    const std::string name = "\x8E\xF3\x82\xAF\x8E\xE8"; // "受け手"
    const std::string text = ComposeMessage({{"mail_user", "Board"},
                                             {"mail_address", "board@memora.test"},
                                             {"recv_name", name},
                                             {"recv_mail", "reader@phone.test"},
                                             {"title", "T"},
                                             {"body", "A\r\n.\r\n.B\r\n"}},
                                            "Wed, 16 Jul 2008 09:05:03 +0900");
    // The expected words come from EncodeHeaderWord itself, so this comparison checks the order
    // and layout of the headers, not the encoding.
    const std::string headers = std::string("From: ") + EncodeHeaderWord("Board").GetText() + " <board@memora.test>\r\n" +
                                "To: " + EncodeHeaderWord(name.c_str()).GetText() + " <reader@phone.test>\r\n" +
                                "Date: Wed, 16 Jul 2008 09:05:03 +0900\r\n" +
                                "Subject: " + EncodeHeaderWord("T").GetText() + "\r\n" +
                                "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n" +
                                "Content-Transfer-Encoding: 7bit\r\n\r\n";
    EXPECT_EQ(text.substr(0, headers.size()), headers);
    // Both body lines that start with a dot gain one: "." becomes ".." and ".B" becomes "..B".
    EXPECT_TRUE(text.ends_with("A\r\n..\r\n..B\r\n")) << text;
    EXPECT_EQ(name.find('\x1B'), std::string::npos);
    EXPECT_NE(text.find("=?ISO-2022-JP?B?"), std::string::npos);
}

TEST(ComposeMessage, EveryLineEndGoesOutAsCrLf)
{
    // A bare LF or CR is no line end to SMTP; "\n.\r\n" must never reach a server as it is.
    const struct {
        const char* body;
        const char* wire;
    } cases[] = {
        {"a\n.\r\nMAIL FROM:<x@y>", "a\r\n..\r\nMAIL FROM:<x@y>"},
        {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"a\n\n.b", "a\r\n\r\n..b"},
        {"a\r\r\n", "a\r\n\r\n"},
    };
    // Dots have to be judged after the line ends are made whole. In "a\n.\r\n" the dot starts a
    // line only once the bare LF counts as a line end, and it must then go out as "..". In
    // "a\r\r\n" the first CR stands alone and becomes a CRLF of its own, which leaves an empty
    // line.
    for (const auto& c : cases) {
        const std::string text = ComposeMessage({{"mail_address", "board@memora.test"},
                                                 {"recv_mail", "reader@phone.test"},
                                                 {"body", c.body}},
                                                "Wed, 16 Jul 2008 09:05:03 +0900");
        const std::string body = text.substr(text.find("\r\n\r\n") + 4);
        EXPECT_EQ(body, std::string("\x1B(B") + c.wire) << c.body;
    }
}

TEST_F(OutgoingMailTest, DotsSurviveTheTrip)
{
    // What the receiving server stores is the text itself, as ISO-2022-JP (which opens with the
    // switch to ASCII), plus the line end that DATA's end gives.
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"a line of a single dot", "a\r\n.\r\nb"},
        {"two such lines in a row", "a\r\n.\r\n.\r\nb"},
        {"a dot before other text", "a\r\n.x\r\n..y\r\nb"},
        {"the first line a single dot", ".\r\nb"},
        {"the last line a single dot", "a\r\n."},
        {"only a dot", "."},
    };
    // Numbers the recipients, so that each case finds its own mail on the shared server.
    int n = 0;
    for (const auto& c : cases) {
        const std::string address = "dots" + std::to_string(n++) + "@phone.test";
        ASSERT_EQ(Send(address, c.body), kSmtpOk) << c.name;
        const auto mails = MailsTo(address);
        ASSERT_EQ(mails.size(), 1u) << c.name;
        // The escape sequence comes before the first character, so in ".\r\nb" the dot is not the
        // first octet of its line on the wire. Doubling it there would show up here as two dots,
        // since a server removes only a dot that leads a line.
        EXPECT_EQ(BodyOf(mails[0].data), "\x1B(B" + std::string(c.body) + "\r\n") << c.name;
    }
}

TEST_F(OutgoingMailTest, ALongLineIsFoldedWithinSmtpsLimitAndArrivesWhole)
{
    std::string utf8;
    // Gives 9,900 kanji with a dot after every 99 of them. At two octets a kanji in ISO-2022-JP
    // that is at least 19,900 octets without a line end, far beyond what one line may hold.
    for (int i = 0; i < 10'000; ++i) {
        utf8 += i % 100 == 99 ? "." : reinterpret_cast<const char*>(u8"伝");
    }
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"Japanese", utf8},
        {"ASCII with dots", std::string(5000, 'a') + std::string(3000, '.')},
    };
    // The ASCII text is 8,000 octets long and needs at least nine lines. Its last 3,000 are dots,
    // so some folded lines are bound to start with a dot, which must be doubled on the way out and
    // arrive single.
    int n = 0;
    for (const auto& c : cases) {
        const std::string address = "long" + std::to_string(n++) + "@phone.test";
        ASSERT_EQ(Send(address, Sjis(c.text)), kSmtpOk) << c.name;
        const auto mails = MailsTo(address);
        ASSERT_EQ(mails.size(), 1u) << c.name;
        const std::string& data = mails[0].data;
        // Walks the lines by their CRLF, stepping over its two octets. A last line without one
        // ends at the end of the data, and the next start then lies past the end and stops the
        // loop.
        for (std::size_t start = 0, end = 0; start < data.size(); start = end + 2) {
            end = data.find("\r\n", start);
            if (end == std::string::npos)
                end = data.size();
            // SMTP allows 1,000 octets a line including the CRLF, which leaves 998 for the text.
            EXPECT_LE(end - start, 998u) << c.name << ": a line of " << end - start << " octets";
        }
        const DecodedMail decoded = DecodeWithPython(data);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        std::string joined;
        // Folding adds line ends and the input has none, so dropping them all must give back the
        // exact text.
        for (const char ch : decoded.body) {
            if (ch != '\r' && ch != '\n')
                joined += ch;
        }
        EXPECT_EQ(joined, c.text) << c.name;
    }
}

TEST_F(OutgoingMailTest, TheDateCarriesTheMachinesRealOffset)
{
    const struct {
        const char* zone;
        // New York is at -0500 or -0400 depending on daylight saving time on the day the test
        // runs, so its pattern accepts both.
        const char* offset;  // pattern
    } cases[] = {{"Asia/Tokyo", R"(\+0900)"}, {"America/New_York", R"(-0[45]00)"}, {"UTC", R"(\+0000)"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string address = "date" + std::to_string(n++) + "@phone.test";
        int result = 0;
        {
            // The zone is changed only around the send; the inner block ends it before the mail is
            // fetched and decoded.
            const ScopedTimeZone zone(c.zone);
            result = Send(address);
        }
        ASSERT_EQ(result, kSmtpOk) << c.zone;
        const auto mails = MailsTo(address);
        ASSERT_EQ(mails.size(), 1u) << c.zone;
        const DecodedMail decoded = DecodeWithPython(mails[0].data);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_TRUE(std::regex_match(decoded.date,
                                     std::regex(std::string(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} )") + c.offset)))
            << c.zone << ": " << decoded.date;
        // Whatever the zone, the Date names the instant the mail was written.
        std::tm utc{};
        // The fields are in UTC, hence timegm below; mktime would read them as local time.
        std::istringstream(decoded.dateUtc) >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%S");
        // The offset alone proves little: Tokyo's local time labelled +0000 would be 32,400
        // seconds out. Two minutes leave room for a slow delivery.
        EXPECT_LT(std::llabs(static_cast<long long>(timegm(&utc) - std::time(nullptr))), 120) << c.zone << ": " << decoded.dateUtc;
        EXPECT_EQ(decoded.to, Utf8(u8"受け手 <") + address + ">");
    }
}

TEST_F(OutgoingMailTest, TheSecuritySettingReachesTheClient)
{
    struct Case {
        const char* name;
        const char* security;
        // Chooses the port that speaks TLS from the first byte over the plain one, where STARTTLS
        // is offered.
        bool tlsPort;
        int expected;
    } cases[] = {
        {"TLS from the first byte, certificate of the test CA", "tls", true, kSmtpOk},
        {"STARTTLS demanded and offered", "starttls", false, kSmtpOk},
        {"an unknown mode is refused, not guessed", "ssl3", false, kSmtpTlsFailed},
    };
    int n = 0;
    for (const auto& c : cases) {
        m_store->setDefault({{"mail_smtp_security", c.security},
                             {"mail_smtp_port", std::to_string(c.tlsPort ? s_smtp->GetTlsPort() : s_smtp->GetPort())}});
        // The unknown mode is pointed at the plain port of a working server, so falling back to an
        // unencrypted login or to STARTTLS would not go unnoticed.
        EXPECT_EQ(Send("tls" + std::to_string(n++) + "@phone.test"), c.expected) << c.name;
    }
}

TEST_F(OutgoingMailTest, WithoutAPortTheMailGoesToTheExchangers)
{
    // The server is named but the port is empty: direct delivery. The exchangers with preference
    // 10 drop the connection; only the first of them in the answer is tried, then the one with 20.
    std::vector<MxRecord> records;
    // Which of the two equal hosts comes first is not assumed: the test asks with the worker's own
    // lookup options and works out from the answer which dropper should be tried.
    ASSERT_EQ(LookupMx("phone.test", m_worker.GetDeliveryOptions().lookup, records), 0);
    std::string firstTen;
    for (const auto& record : records) {
        if (record.preference == 10 && firstTen.empty())
            firstTen = record.host;
    }
    DroppingExchanger a("127.0.0.2", s_smtp->GetPort());
    DroppingExchanger b("127.0.0.3", s_smtp->GetPort());
    ASSERT_TRUE(a.IsListening() && b.IsListening());
    const DroppingExchanger& tried = firstTen == "mx10a.phone.test" ? a : b;
    const DroppingExchanger& skipped = firstTen == "mx10a.phone.test" ? b : a;

    m_store->setDefault({{"mail_smtp_port", ""}});
    EXPECT_EQ(Send("direct@phone.test"), kSmtpOk);
    EXPECT_EQ(tried.Connections(), 1);
    EXPECT_EQ(skipped.Connections(), 0);
    ASSERT_EQ(MailsTo("direct@phone.test").size(), 1u);

    // Every exchanger refuses: the result of the last one tried.
    EXPECT_EQ(Send("refused@phone.test"), kSmtpRecipientRefused);
    // The counts run on from the first delivery: one connection then and one now. The refusal
    // comes from mx20, so the earlier dropped connection does not decide the result.
    EXPECT_EQ(tried.Connections(), 2);
    EXPECT_EQ(skipped.Connections(), 0);

    // Preference 0 comes first.
    DroppingExchanger five("127.0.0.4", s_smtp->GetPort());
    EXPECT_EQ(Send("zero@zero.test"), kSmtpOk);
    // This listener is mx5. Had 0 been taken for "no preference" and sorted last, it would have
    // been contacted first.
    EXPECT_EQ(five.Connections(), 0);
}

TEST_F(OutgoingMailTest, NoExchangerNoDelivery)
{
    // With no server named, delivery has to find an exchanger through the recipient's domain.
    m_store->setDefault({{"mail_smtp_ip", ""}});
    struct Case {
        const char* name;
        const char* address;
    } cases[] = {
        {"no @", "reader.phone.test"},
        {"characters outside host names", "reader@phone test"},
        {"unknown domain", "reader@nowhere.phone.test"},
        {"domain without MX records", "reader@nomx.phone.test"},
    };
    // The server still holds the mails of earlier tests, so the count is compared with what was
    // there before instead of with zero.
    const std::size_t before = s_smtp->GetMails().size();
    // nomx.phone.test does have an address record, so its -1 also shows that delivery does not
    // fall back to the host's own address when MX records are missing.
    for (const auto& c : cases)
        EXPECT_EQ(Send(c.address), -1) << c.name;
    EXPECT_EQ(s_smtp->GetMails().size(), before);
}

TEST_F(OutgoingMailTest, NoSettingsNoMail)
{
    // The window has gone: no sender to send as, nothing is sent.
    m_window->Close();
    // Send() does not check whether the settings could be read; with the window closed, the
    // failure shows in the result of ComposeAndSend.
    EXPECT_EQ(Send("nosettings@phone.test"), kSmtpConnectFailed);
    EXPECT_TRUE(MailsTo("nosettings@phone.test", 0).empty());
}

} // namespace
