// The administrator's test send and test login against real servers (Exim, Dovecot, dnsmasq):
// every step that can fail is provoked once and must be named, with the server's own line where
// it said one; what went through is reported with the server's answer.

#include "mail/MailDiagnosis.h"
#include "mail/MailTestSupport.h"
#include "peers/DnsServer.h"
#include "peers/PeerProcess.h"
#include "peers/Pop3Server.h"
#include "peers/SilentServer.h"
#include "peers/SmtpServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs TestSend and TestReceive against mail servers started for each test and checks the verdict
// and text they return. A table row describes both sides of one run: how the server is set up and
// what the administrator's settings say. The parameterized bodies start the server first, because
// the settings need its port, and then hand the result to ExpectText, which reads the expectation
// from the same row. One DNS server is shared by the rows of a suite. Two further tests stand
// outside the tables: a refused recipient, and a stop during the wait for a silent server.
constexpr const char* kAdmin = "admin@memora.test";

// The port the settings name, not the one the server opens. Plain also serves the starttls rows,
// where encryption begins after the connect; Closed names a port other than the running server's.
enum class Port { Plain, Tls, Closed };

// serverTls and certificateNames shape the server, host to password shape the client's settings,
// and ok and expected describe the result. The tables fill the fields by position, so a new field
// has to be added to the rows in the same place.
struct CheckCase {
    const char* name;
    bool serverTls;
    std::vector<std::string> certificateNames;
    std::string host;      // "127.0.0.1" unless a case needs a name
    Port port;
    const char* security;  // the setting
    // If false, trustLocation keeps its default and the CA of the test server stays unknown to the
    // client.
    bool trustCa;
    const char* password;
    bool ok;
    std::vector<std::string> expected;  // parts of the text (UTF-8)
    // GoogleTest finds this by argument-dependent lookup and prints the row's name for the
    // parameter.
    friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<std::string> kLocal = {"localhost", "127.0.0.1"};
// Used with trustCa on, so the CA is known and the name remains the reason for the refusal.
const std::vector<std::string> kOtherName = {"mail.example.test"};

// The DNS server of the memora.test zone: it knows no host in it, and no mail exchanger.
class DiagnosisTest : public testing::TestWithParam<CheckCase> {
protected:
    // GoogleTest calls this once per suite, so SendTest and ReceiveTest each get their own DNS
    // server in turn, although they are the same class.
    static void SetUpTestSuite()
    {
        s_dns = new CDnsServer({}, {}, {"memora.test"});
        ASSERT_TRUE(s_dns->Start()) << s_dns->GetError();
    }
    static void TearDownTestSuite()
    {
        delete s_dns;
        s_dns = nullptr;
    }

    // A template because the SMTP and POP3 servers are used alike here through GetCaFile. Lookups
    // go to the suite's DNS server, so the machine's own resolver does not decide a row.
    template <typename Server>
    DeliveryOptions Options(const Server& server) const
    {
        DeliveryOptions options;
        options.lookup.server = s_dns->GetServer();
        options.lookup.timeoutMs = 2000;
        if (GetParam().trustCa) {
            options.trustLocation = server.GetCaFile();
        }
        return options;
    }

    template <typename Server>
    std::string PortOf(const Server& server) const
    {
        switch (GetParam().port) {
        case Port::Plain:
            return std::to_string(server.GetPort());
        case Port::Tls:
            return std::to_string(server.GetTlsPort());
        case Port::Closed:
            // Leaves the switch for the probe below, which runs while the server is already up and
            // holding its own ports.
            break;
        }
        return std::to_string(peers::ProbeFreeTcpPort());
    }

    template <typename Options>
    static Options ServerOptions()
    {
        Options options;
        options.tls = GetParam().serverTls;
        options.certificateNames = GetParam().certificateNames;
        return options;
    }

    // Expectations rather than assertions, so one run reports the wrong verdict and every missing
    // part. The parts are searched for separately; their order in the text is not checked.
    static void ExpectText(const MailCheck& check)
    {
        EXPECT_EQ(check.ok, GetParam().ok) << check.text;
        for (const std::string& part : GetParam().expected) {
            EXPECT_NE(check.text.find(part), std::string::npos) << "\"" << part << "\" not in: " << check.text;
        }
    }

    static inline CDnsServer* s_dns = nullptr;
};

using SendTest = DiagnosisTest;
using ReceiveTest = DiagnosisTest;

// An empty host makes the delivery look for an exchanger of the recipient's domain, memora.test,
// which has none. In NoStartTlsOffered the server is started without TLS while the setting demands
// it, and the check has to fail rather than go on unencrypted.
const CheckCase kSendCases[] = {
    {"Sent", false, kLocal, "127.0.0.1", Port::Plain, "", false, "secret", true, {"送信しました (サーバの応答: 250 "}},
    {"WrongPort", false, kLocal, "127.0.0.1", Port::Closed, "", false, "secret", false, {"接続を拒否しました", "ポート番号"}},
    {"UnknownServerName", false, kLocal, "smtp.memora.test", Port::Plain, "", false, "secret", false,
     {"名前解決に失敗しました", "smtp.memora.test"}},
    {"NoServerAndNoExchanger", false, kLocal, "", Port::Plain, "", false, "secret", false, {"MXレコード"}},
    {"CertificateForAnotherName", true, kOtherName, "127.0.0.1", Port::Plain, "starttls", true, "secret", false,
     {"別の名前"}},
    {"UntrustedCertificate", true, kLocal, "127.0.0.1", Port::Tls, "tls", false, "secret", false, {"信頼できません"}},
    {"NoStartTlsOffered", false, kLocal, "127.0.0.1", Port::Plain, "starttls", true, "secret", false,
     {"STARTTLSを提供していません"}},
    {"LoginRefused", false, kLocal, "127.0.0.1", Port::Plain, "", false, "wrong", false,
     {"ログインできません: CRAM-MD5での認証が拒否されました", "(サーバの応答: 535"}},
};

TEST_P(SendTest, NamesTheStepAndQuotesTheServer)
{
    const CheckCase& c = GetParam();
    // Has to be started before the settings are built: PortOf asks it for its port.
    CSmtpServer server(ServerOptions<SmtpServerOptions>());
    ASSERT_TRUE(server.Start()) << server.GetError();
    const FieldMap settings = {{"mail_user", Sjis(u8"管理者")}, {"mail_address", kAdmin},
                               {"mail_smtp_ip", c.host},        {"mail_smtp_port", PortOf(server)},
                               {"mail_smtp_security", c.security}, {"mail_smtp_acount", "board"},
                               {"mail_smtp_password", c.password}};
    // The empty last argument is the cancel check: nothing stops this run.
    ExpectText(TestSend(settings, Options(server), {}));
    if (c.ok) {
        // Waits, because the server may store the mail only after the answer that ended TestSend.
        const auto mails = server.WaitForMails(1);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].recipients, std::vector<std::string>{kAdmin});
        const DecodedMail mail = DecodeWithPython(mails[0].data);
        ASSERT_TRUE(mail.ok) << mail.error;
        EXPECT_EQ(mail.subject, Utf8(u8"伝言板 送信テスト"));
    }
}

// The row names become part of the test names, so within a table they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Exim, SendTest, testing::ValuesIn(kSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SendRefusalTest, ARefusedRecipientIsNamedWithTheServersLine)
{
    SmtpServerOptions options;
    options.refusedRecipients = {kAdmin};
    CSmtpServer server(options);
    ASSERT_TRUE(server.Start()) << server.GetError();
    const FieldMap settings = {{"mail_address", kAdmin}, {"mail_smtp_ip", "127.0.0.1"},
                               {"mail_smtp_port", std::to_string(server.GetPort())}};
    // Default options are enough: the host is an address and the connection is plain, so neither a
    // DNS server nor a CA is needed.
    const MailCheck check = TestSend(settings, DeliveryOptions{}, {});
    EXPECT_FALSE(check.ok);
    // rfind with position 0 can match only at the start, so the text must begin with this step and
    // the server's 550.
    EXPECT_EQ(check.text.rfind("宛先のメールアドレスが拒否されました (サーバの応答: 550", 0), 0u) << check.text;
}

// The two mails counted in the successful rows are the ones the test body adds. "TLSv1." leaves
// the minor version open, as it depends on what both sides negotiate.
const CheckCase kReceiveCases[] = {
    {"LoggedIn", false, kLocal, "127.0.0.1", Port::Plain, "", false, "secret", true,
     {"ログインしました。メール: 2通、UIDL: 対応、暗号化: なし"}},
    {"LoggedInOverTls", true, kLocal, "127.0.0.1", Port::Tls, "tls", true, "secret", true,
     {"メール: 2通", "暗号化: TLSv1.", " (証明書: /CN=localhost)"}},
    {"WrongPort", false, kLocal, "127.0.0.1", Port::Closed, "", false, "secret", false, {"接続を拒否しました"}},
    {"CertificateForAnotherName", true, kOtherName, "127.0.0.1", Port::Plain, "starttls", true, "secret", false,
     {"別の名前"}},
    {"UntrustedCertificate", true, kLocal, "127.0.0.1", Port::Tls, "tls", false, "secret", false, {"信頼できません"}},
    {"NoStlsOffered", false, kLocal, "127.0.0.1", Port::Plain, "starttls", true, "secret", false,
     {"STLSを提供していません"}},
    // APOP is refused, and then PASS.
    {"LoginRefused", false, kLocal, "127.0.0.1", Port::Plain, "", false, "wrong", false,
     {"ログインできません: USER/PASSでの認証が拒否されました", "(サーバの応答: -ERR"}},
};

TEST_P(ReceiveTest, NamesTheStepAndReportsTheMailbox)
{
    const CheckCase& c = GetParam();
    CPop3Server server(ServerOptions<Pop3ServerOptions>());
    ASSERT_TRUE(server.Start()) << server.GetError();
    ASSERT_TRUE(server.AddMail("Subject: a\r\n\r\nbody\r\n"));
    ASSERT_TRUE(server.AddMail("Subject: b\r\n\r\nbody\r\n"));
    const FieldMap settings = {{"mail_pop_ip", c.host},          {"mail_pop_port", PortOf(server)},
                               {"mail_pop_security", c.security}, {"mail_pop_acount", "board"},
                               {"mail_pop_password", c.password}};
    ExpectText(TestReceive(settings, Options(server), {}));
    // The login test may count the mails but must leave both in place.
    EXPECT_EQ(server.GetMails().size(), 2u) << "the test changed the mailbox";
}

INSTANTIATE_TEST_SUITE_P(Dovecot, ReceiveTest, testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that takes the connection and never says a word: only the stop ends the wait.
TEST(MailCheckStopTest, AStoppedTestEndsAtOnceAndSaysSo)
{
    const CSilentServer silent(SOCK_STREAM);
    ASSERT_NE(silent.GetPort(), 0);
    const std::string port = std::to_string(silent.GetPort());

    for (const bool send : {true, false}) {
        // Written by the stopper thread and read through the cancel check, hence atomic.
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            // Gives the check time to connect and start waiting, so the stop arrives in the middle
            // of the wait.
            std::this_thread::sleep_for(300ms);
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const CancelCheck cancel = [&] { return stop.load(); };
        const MailCheck check = send ? TestSend({{"mail_address", kAdmin}, {"mail_smtp_ip", "127.0.0.1"},
                                                 {"mail_smtp_port", port}},
                                                DeliveryOptions{}, cancel)
                                     : TestReceive({{"mail_pop_ip", "127.0.0.1"}, {"mail_pop_port", port}, {"mail_pop_acount", "board"}},
                                                   DeliveryOptions{}, cancel);
        // Joined before the expectations; the thread refers to stop, which ends with this round of
        // the loop.
        stopper.join();
        // The limit includes the 300 ms before the stop, which leaves about 1.7 s for noticing it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.text, "中止しました。");
    }
}

} // namespace
