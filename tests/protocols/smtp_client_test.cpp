// CSmtpClient against Exim (authentication, dot lines, TLS) and against scripted peers for what
// Exim will not do (odd replies, silence, cuts at every byte).

#include "TimingSupport.h"
#include "TlsCases.h"
#include "protocols/SmtpClient.h"

#include "peers/ScriptedServer.h"
#include "peers/SmtpServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Sends one small mail over and over and checks both ends: the result that SendMail returns, and
// what the peer stored or received. The Exim tests compare the delivered mail and the
// authenticator used, while the scripted tests feed chosen replies through Play and search the
// commands that came in. Sender, recipient and message are shared by almost all tests, and the cut
// tests rely on their exact bytes to compute offsets. A scripted peer's record is read only after
// the client has closed and the server is idle.
constexpr const char* kSender = "board@memora.test";
constexpr const char* kRecipient = "phone@example.test";
// Dot-stuffed as the caller must: the body's ".x" line travels as "..x".
constexpr const char* kMessage = "From: board@memora.test\r\nSubject: test\r\n\r\nhello\r\n..x\r\nlast";
// What the server stores: dots removed, the last line ended by the client's final CR LF.
constexpr const char* kStored = "From: board@memora.test\r\nSubject: test\r\n\r\nhello\r\n.x\r\nlast\r\n";

// A client ready to send: sender, recipient and account are set at construction, so a test adds
// only what it is about. The name given to the base class is the one announced in EHLO and HELO.
struct Client : CSmtpClient {
    explicit Client(const char* account = "board", const char* password = "secret") : CSmtpClient("memora.test")
    {
        SetSender(kSender);
        AddRecipient(kRecipient);
        SetAuth(account, password);
    }
};

// Lets a test change single options inside the constructor call of the server. The callback runs
// before this returns, so it may capture the caller's variables by reference.
template <typename Change>
SmtpServerOptions Options(Change change)
{
    SmtpServerOptions options;
    change(options);
    return options;
}

// ---- Exim ----

struct AuthCase {
    const char* name;
    // The mechanisms the server announces, and below it the password tried. The authenticator is
    // compared only when the mail was accepted, so the refused rows leave it empty.
    const char* offered;
    const char* password;
    SmtpResult result;
    const char* authenticator;
    friend void PrintTo(const AuthCase& c, std::ostream* out) { *out << c.name; }
};

class SmtpAuthTest : public testing::TestWithParam<AuthCase> {};

TEST_P(SmtpAuthTest, AuthenticatesWithThePreferredMechanism)
{
    const AuthCase& c = GetParam();
    CSmtpServer server(Options([&](SmtpServerOptions& o) {
        o.mechanisms = c.offered;
        // Without this the server might take the mail from a client that never logged in, and a
        // refused login would not show in the result.
        o.requireAuth = true;
    }));
    ASSERT_TRUE(server.Start()) << server.GetError();
    Client client("board", c.password);

    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), c.result);

    if (c.result != kSmtpOk) {
        // Gives a wrongly accepted mail 300 ms to turn up before concluding that none was
        // delivered. The return is needed because the checks below read the first mail.
        EXPECT_TRUE(server.WaitForMails(1, 300ms).empty());
        return;
    }
    const std::vector<ReceivedMail> mails = server.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u) << server.GetLog();
    // The delivered mail names the authenticator that let it in, which proves the choice of
    // mechanism; the result code alone would be the same for all three.
    EXPECT_EQ(mails[0].authenticator, c.authenticator);
    EXPECT_EQ(mails[0].sender, kSender);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{kRecipient});
    EXPECT_EQ(mails[0].data, kStored);
}

// The first three rows take the preferred mechanism away one at a time, which shows the order
// CRAM-MD5, LOGIN, PLAIN. The last three show that each mechanism reports a wrong password with
// its own code.
INSTANTIATE_TEST_SUITE_P(Exim, SmtpAuthTest,
                         testing::Values(AuthCase{"CramMd5", "CRAM-MD5 LOGIN PLAIN", "secret", kSmtpOk, "cram"},
                                         AuthCase{"Login", "LOGIN PLAIN", "secret", kSmtpOk, "login"},
                                         AuthCase{"Plain", "PLAIN", "secret", kSmtpOk, "plain"},
                                         AuthCase{"CramMd5WrongPassword", "CRAM-MD5 LOGIN PLAIN", "wrong", kSmtpCramRejected, ""},
                                         AuthCase{"LoginWrongPassword", "LOGIN", "wrong", kSmtpLoginRejected, ""},
                                         AuthCase{"PlainWrongPassword", "PLAIN", "wrong", kSmtpPlainRejected, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpClientExim, StoresDotLinesByteForByte)
{
    CSmtpServer server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    Client client;
    // Body lines ".", "..", ".x", "x.", "" and a last line "." without line end, dot-stuffed.
    const char* text = "Subject: dots\r\n\r\n..\r\n...\r\n..x\r\nx.\r\n\r\n..";

    ASSERT_EQ(client.SendMail("127.0.0.1", server.GetPort(), text), kSmtpOk);

    const std::vector<ReceivedMail> mails = server.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u);
    // Each line loses one leading dot: "..." is stored as "..", and "x." stays because its dot
    // does not lead. The last line went out as ".." without a line end; the client's closing CR LF
    // completes it, so it is stored as a full line and is not taken for the end of the mail.
    EXPECT_EQ(mails[0].data, "Subject: dots\r\n\r\n.\r\n..\r\n.x\r\nx.\r\n\r\n.\r\n");
}

TEST(SmtpClientExim, RecipientRefusedByTheServer)
{
    // The mail has just this one recipient, so its refusal fails the whole send and nothing may be
    // delivered.
    CSmtpServer server(Options([](SmtpServerOptions& o) { o.refusedRecipients = {kRecipient}; }));
    ASSERT_TRUE(server.Start()) << server.GetError();
    Client client;

    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpRecipientRefused);
    EXPECT_TRUE(server.WaitForMails(1, 300ms).empty());
}

class SmtpTlsTest : public testing::TestWithParam<TlsCase> {};

// The server offers AUTH only inside TLS: a client that authenticates has taken the mechanism
// list from the EHLO after STARTTLS.
TEST_P(SmtpTlsTest, SecurityModes)
{
    const TlsCase& c = GetParam();
    SmtpServerOptions options = ServerOptionsFor<SmtpServerOptions>(c);
    options.authOnlyWithTls = true;
    CSmtpServer server(options);
    ASSERT_TRUE(server.Start()) << server.GetError();
    Client client;
    const int port = PrepareTlsClient(c, server, client);

    EXPECT_EQ(client.SendMail("127.0.0.1", port, kMessage), c.succeeds ? kSmtpOk : kSmtpTlsFailed);

    const std::vector<ReceivedMail> mails = server.WaitForMails(c.succeeds ? 1 : 0, 300ms);
    if (!c.succeeds) {
        EXPECT_TRUE(mails.empty());
        return;
    }
    ASSERT_EQ(mails.size(), 1u) << server.GetLog();
    // The server records the cipher of the session, so encryption is judged by what it saw, not by
    // what the client claims.
    EXPECT_EQ(!mails[0].cipher.empty(), c.encrypted);
    // In the clear this server offers no AUTH, so a client allowed to go on sends without logging
    // in, although it has an account.
    EXPECT_EQ(mails[0].authenticator, c.encrypted ? "cram" : "");
    EXPECT_EQ(mails[0].data, kStored);
}

INSTANTIATE_TEST_SUITE_P(Exim, SmtpTlsTest, testing::ValuesIn(TlsCases()), TlsCaseName);

TEST(SmtpClientExim, ImplicitTlsChecksTheHostName)
{
    CSmtpServer server(Options([](SmtpServerOptions& o) { o.tls = true; }));
    ASSERT_TRUE(server.Start()) << server.GetError();
    Client client;
    client.SetSecurity(MailSecurity::Tls);
    // The server's certificate comes from its own authority, which the client has to be told about
    // before it connects. The connection then goes to "localhost" by name, since that is the name
    // checked against the certificate.
    client.SetTrustLocation(server.GetCaFile().c_str());

    EXPECT_EQ(client.SendMail("localhost", server.GetTlsPort(), kMessage), kSmtpOk);
}

// ---- Scripted peers ----

// A small SMTP server: replies from the fields, every reply cut into pieces of `split` bytes when
// split is not 0.
struct FakeSmtp {
    std::string greeting = "220 fake ESMTP\r\n";
    // A hyphen after the code means that more lines follow, and a space marks the last one. PLAIN
    // is the only mechanism here, so a client with an account logs in with a single command unless
    // a test changes this.
    std::string ehlo = "250-fake\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n";
    std::string helo = "250 fake\r\n";
    std::string rcpt = "250 ok\r\n";
    std::string queued = "250 queued\r\n";  // the answer to the message
    // The default declines, and Play only sends this text: it has no TLS handshake to follow an
    // acceptance with.
    std::string starttls = "454 TLS not available\r\n";
    // The two challenges of AUTH LOGIN.
    std::string userPrompt = "334 VXNlcm5hbWU6\r\n";  // Username:
    std::string passPrompt = "334 UGFzc3dvcmQ6\r\n";  // Password:
    size_t split = 0;
};

// Upper case makes the comparison independent of how the client writes its commands. Stopping at
// CR and LF as well as at a space lets "DATA\r\n" give "DATA"; an empty line gives an empty word.
std::string FirstWord(const std::string& line)
{
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '\r' || c == '\n') {
            break;
        }
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

// Plays a whole session from the canned replies. The script owns a copy of them, so it can serve
// any number of connections. Credentials are read and not judged, so a test that needs a refusal
// has to script it.
CScriptedServer::Script Play(FakeSmtp fake)
{
    return [fake](CScriptedConnection& c) {
        auto reply = [&](const std::string& text) {
            // With split 3, "250 ok\r\n" goes out as "250", " ok" and CR LF. An unsplit reply is
            // one piece of its full length; if the text is empty the loop does not run, so a step
            // of 0 cannot hang it.
            const size_t piece = fake.split == 0 ? text.size() : fake.split;
            for (size_t at = 0; at < text.size(); at += piece) {
                c.Send(text.substr(at, piece));
                // The pause gives each piece time to reach the client by itself. Without it the
                // pieces could be joined on the way and the client would see whole replies.
                std::this_thread::sleep_for(fake.split == 0 ? 0ms : 2ms);
            }
        };
        reply(fake.greeting);
        for (;;) {
            const std::string line = c.ReadLine();
            const std::string verb = FirstWord(line);
            if (line.empty()) {
                return;
            } else if (verb == "EHLO") {
                reply(fake.ehlo);
            } else if (verb == "HELO") {
                reply(fake.helo);
            } else if (line.rfind("AUTH CRAM-MD5", 0) == 0) {
                // The dialogues for CRAM-MD5 and LOGIN are matched on the full line before the
                // general branch, because that branch would accept any AUTH command at once
                // without a challenge.
                reply("334 PDEyMzQ1QGZha2U+\r\n");  // <12345@fake>
                c.ReadLine();
                reply("235 ok\r\n");
            } else if (line.rfind("AUTH LOGIN", 0) == 0) {
                reply(fake.userPrompt);
                c.ReadLine();
                reply(fake.passPrompt);
                c.ReadLine();
                reply("235 ok\r\n");
            } else if (verb == "STARTTLS") {
                reply(fake.starttls);
            } else if (verb == "RCPT") {
                reply(fake.rcpt);
            } else if (verb == "DATA") {
                reply("354 go\r\n");
                // The message has to be taken in one go up to its final dot line; otherwise the
                // loop would read the lines of the mail as commands and answer each of them.
                c.ReadUntil("\r\n.\r\n");
                reply(fake.queued);
            } else if (verb == "QUIT") {
                reply("221 bye\r\n");
                return;
            } else {
                // AUTH PLAIN carries its credentials on the command line, so one reply settles it.
                // MAIL and whatever else has no branch gets a plain 250.
                reply(verb == "AUTH" ? "235 ok\r\n" : "250 ok\r\n");
            }
        }
    };
}

// One row of the table below: the peer's replies, the account, the result and the traces expected
// in the received text. Rows are filled by position, so a new field changes how every row is read.
struct ScriptCase {
    const char* name;
    FakeSmtp fake;
    const char* account;
    const char* password;
    SmtpResult result;
    std::vector<std::string> sent;     // texts the client must have sent
    std::vector<std::string> notSent;  // texts it must not have sent
    friend void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }
};

class SmtpScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(SmtpScriptTest, Exchange)
{
    const ScriptCase& c = GetParam();
    CScriptedServer server(Play(c.fake));
    Client client(c.account, c.password);
    client.SetTimeLimits({.connectMs = 2000, .waitMs = 2000, .sessionMs = 10000});

    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), c.result);

    // The client may still hold the connection after a failed send. Closing it lets the script
    // end, and only then is the received text final.
    client.Close();
    server.WaitIdle();
    const std::string received = server.GetReceived();
    for (const std::string& text : c.sent) {
        EXPECT_NE(received.find(text), std::string::npos) << text << " missing in\n" << received;
    }
    for (const std::string& text : c.notSent) {
        EXPECT_EQ(received.find(text), std::string::npos) << text << " found in\n" << received;
    }
}

FakeSmtp WithGreeting(std::string greeting)
{
    FakeSmtp fake;
    fake.greeting = std::move(greeting);
    return fake;
}

// By default HELO is accepted even when the EHLO reply is a refusal, which is what the fallback
// case needs; a second argument makes both fail.
FakeSmtp WithHello(std::string ehlo, std::string helo = "250 fake\r\n")
{
    FakeSmtp fake;
    fake.ehlo = std::move(ehlo);
    fake.helo = std::move(helo);
    return fake;
}

FakeSmtp WithRcpt(std::string rcpt)
{
    FakeSmtp fake;
    fake.rcpt = std::move(rcpt);
    return fake;
}

FakeSmtp WithQueued(std::string queued)
{
    FakeSmtp fake;
    fake.queued = std::move(queued);
    return fake;
}

// AUTH LOGIN with the challenges worded otherwise.
FakeSmtp WithLoginPrompts(std::string user, std::string pass)
{
    // LOGIN is the only mechanism offered, so the client has to answer both challenges whatever
    // they say.
    FakeSmtp fake = WithHello("250-fake\r\n250 AUTH LOGIN\r\n");
    fake.userPrompt = std::move(user);
    fake.passPrompt = std::move(pass);
    return fake;
}

FakeSmtp SplitEvery(size_t bytes)
{
    // A longer reply with several lines makes the cuts fall inside codes, inside words and between
    // CR and LF.
    FakeSmtp fake = WithHello("250-fake.example greets you\r\n250-SIZE 1000000\r\n250 AUTH LOGIN\r\n");
    fake.split = bytes;
    return fake;
}

// The last line of a reply decides: 250- followed by 554 is a refusal, and a bare 250 with nothing
// after it is not accepted as a last line. In the LOGIN rows board and secret travel in Base64 as
// Ym9hcmQ= and c2VjcmV0; when the second challenge is replaced by a 535, the password must not
// appear at all.
INSTANTIATE_TEST_SUITE_P(
    Scripted, SmtpScriptTest,
    testing::Values(
        ScriptCase{"TwoLineGreeting", WithGreeting("220-first\r\n220 second\r\n"), "board", "secret", kSmtpBadGreeting, {}, {"EHLO"}},
        ScriptCase{"GreetingNot220", WithGreeting("554 go away\r\n"), "board", "secret", kSmtpBadGreeting, {}, {"EHLO"}},
        ScriptCase{"EhloRefusedThenHelo", WithHello("502 no\r\n"), "board", "secret", kSmtpOk,
                   {"EHLO memora.test\r\nHELO memora.test\r\nMAIL FROM:<board@memora.test>\r\n"}, {"AUTH"}},
        ScriptCase{"NeitherHelloAccepted", WithHello("502 no\r\n", "502 no\r\n"), "board", "secret", kSmtpHelloRefused, {"HELO"}, {"MAIL"}},
        ScriptCase{"BareCodeNeverCompletes", WithHello("250\r\n", "250\r\n"), "board", "secret", kSmtpHelloRefused, {"HELO"}, {"MAIL"}},
        ScriptCase{"CramMd5Preferred", WithHello("250-fake\r\n250 AUTH LOGIN PLAIN CRAM-MD5\r\n"), "board", "secret", kSmtpOk,
                   {"AUTH CRAM-MD5\r\n"}, {"AUTH LOGIN", "AUTH PLAIN"}},
        // Any 334 challenge asks for the user name and then the password, however it is worded.
        ScriptCase{"LoginPromptsOfTheDraft", WithLoginPrompts("334 VXNlciBOYW1lAA==\r\n", "334 UGFzc3dvcmQA\r\n"), "board",
                   "secret", kSmtpOk, {"AUTH LOGIN\r\nYm9hcmQ=\r\nc2VjcmV0\r\n"}, {}},
        ScriptCase{"LoginEmptyChallenges", WithLoginPrompts("334 \r\n", "334 \r\n"), "board", "secret", kSmtpOk,
                   {"AUTH LOGIN\r\nYm9hcmQ=\r\nc2VjcmV0\r\n"}, {}},
        ScriptCase{"LoginUserNotAnswered", WithLoginPrompts("334 \r\n", "535 no such user\r\n"), "board", "secret",
                   kSmtpLoginUserRefused, {"AUTH LOGIN\r\nYm9hcmQ=\r\n"}, {"c2VjcmV0"}},
        ScriptCase{"LoginBeforePlain", WithHello("250-fake\r\n250 AUTH PLAIN LOGIN\r\n"), "board", "secret", kSmtpOk,
                   {"AUTH LOGIN\r\nYm9hcmQ=\r\nc2VjcmV0\r\n"}, {"AUTH PLAIN"}},
        ScriptCase{"AuthEqualsFormIgnored", WithHello("250-fake\r\n250 AUTH=LOGIN\r\n"), "board", "secret", kSmtpOk, {"MAIL FROM"}, {"AUTH"}},
        ScriptCase{"UnknownMechanismSkipped", WithHello("250-fake\r\n250 AUTH GSSAPI\r\n"), "board", "secret", kSmtpOk, {"MAIL FROM"}, {"AUTH"}},
        ScriptCase{"NoAccountNoAuth", FakeSmtp{}, "", "secret", kSmtpOk, {"EHLO memora.test\r\nMAIL FROM:<board@memora.test>\r\n"}, {"AUTH"}},
        // A zero byte, "a", a zero byte, "b": four bytes, nothing after the password.
        ScriptCase{"PlainCredentials", FakeSmtp{}, "a", "b", kSmtpOk, {"AUTH PLAIN AGEAYg==\r\n"}, {}},
        // A submission service passes on its upstream's multi-line answer.
        ScriptCase{"RelayedMultiLineAcceptance", WithQueued("250-2.0.0 248 byte chunk\r\n250 2.0.0 OK id=1\r\n"), "board",
                   "secret", kSmtpOk, {"QUIT\r\n"}, {}},
        ScriptCase{"MultiLineRefusal", WithQueued("250-2.0.0 taken\r\n554 5.0.0 but refused\r\n"), "board", "secret",
                   kSmtpMessageRefused, {}, {"QUIT"}},
        ScriptCase{"Rcpt251Refused", WithRcpt("251 will forward\r\n"), "board", "secret", kSmtpRecipientRefused, {"RCPT TO:<phone@example.test>\r\n"}, {"DATA"}},
        ScriptCase{"RepliesSplitMidLine", SplitEvery(3), "board", "secret", kSmtpOk, {"AUTH LOGIN", "QUIT\r\n"}, {}},
        ScriptCase{"RepliesByteByByte", SplitEvery(1), "board", "secret", kSmtpOk, {"QUIT\r\n"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that offers STARTTLS and then declines it (or does not offer it at all): an
// opportunistic client goes on in the clear, a "starttls" client stops before any credentials.
TEST(SmtpClientScripted, StartTlsDeclinedOrMissing)
{
    struct Case {
        const char* ehlo;
        MailSecurity security;
        SmtpResult result;
    };
    // The first two rows get the same replies and differ only in the mode, so the mode alone
    // decides the result. The third shows that a strict client also stops when STARTTLS is not on
    // the list.
    for (const Case& c : {Case{"250-fake\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", MailSecurity::Opportunistic, kSmtpOk},
                          Case{"250-fake\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", MailSecurity::StartTls, kSmtpTlsFailed},
                          Case{"250-fake\r\n250 AUTH PLAIN\r\n", MailSecurity::StartTls, kSmtpTlsFailed}}) {
        CScriptedServer server(Play(WithHello(c.ehlo)));
        Client client;
        client.SetSecurity(c.security);

        EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), c.result) << c.ehlo;

        client.Close();
        server.WaitIdle();
        const bool offered = std::string(c.ehlo).find("STARTTLS") != std::string::npos;
        // Each comparison of two truth values checks both directions: STARTTLS is sent exactly
        // when it was offered, and credentials exactly when the send succeeded.
        EXPECT_EQ(server.GetReceived().find("STARTTLS\r\n") != std::string::npos, offered) << c.ehlo;
        EXPECT_EQ(server.GetReceived().find("AUTH") != std::string::npos, c.result == kSmtpOk) << c.ehlo;
    }
}

TEST(SmtpClientScripted, AddressesWithLineBreaksAreRefusedBeforeConnecting)
{
    CScriptedServer server(Play(FakeSmtp{}));
    struct Case {
        const char* sender;
        const char* recipient;
        SmtpResult result;
    };
    // The rows use CR LF, LF alone and CR alone. Any of them would end the address line early and
    // leave the rest to be read as a command of its own, so the client has to turn them all down.
    for (const Case& c : {Case{"a@b\r\nRCPT TO:x@y", kRecipient, kSmtpSenderRefused},
                          Case{"Name <a@b\nDATA>", kRecipient, kSmtpSenderRefused},
                          Case{kSender, "x@y\rRSET", kSmtpRecipientRefused}}) {
        // The plain client class is used here because the helper's constructor would already have
        // set a valid sender and recipient.
        CSmtpClient client("memora.test");
        client.SetSender(c.sender);
        client.AddRecipient(c.recipient);
        EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), c.result) << c.sender << " " << c.recipient;
    }
    // The result code alone could also come from the server's refusal; no connection at all proves
    // that the client checked first.
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

TEST(SmtpClientScripted, UnknownSecurityModeIsRefusedBeforeConnecting)
{
    CScriptedServer server(Play(FakeSmtp{}));
    Client client;
    // The text names no known mode. The client then treats the setting as a failure of TLS and
    // does not fall back to sending in the clear.
    client.SetSecurity(MailSecurityFromText("ssl"));

    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpTlsFailed);
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

// ---- Time limits and bounds ----

TEST(SmtpClientLimits, SilentServerEndsAtTheWaitLimit)
{
    // The peer neither speaks nor closes, so nothing but the client's own limit can end the wait.
    // The limit for the session is set far above the wait limit to leave no doubt which one acted.
    CScriptedServer server([](CScriptedConnection& c) { c.WaitForClose(10s); });
    Client client;
    client.SetTimeLimits({.connectMs = 1000, .waitMs = 300, .sessionMs = 10000});

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpNoReply);
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(SmtpClientLimits, SilenceDuringAuthenticationGivesTheStepCode)
{
    CScriptedServer server([](CScriptedConnection& c) {
        c.Send("220 fake\r\n");
        c.ReadLine();
        // With CRAM-MD5 on offer the client sends its AUTH command and then waits for a challenge
        // that does not come. This gives a code different from the one for a wrong password, where
        // the challenge was answered and turned down.
        c.Send("250-fake\r\n250 AUTH CRAM-MD5\r\n");
        c.WaitForClose(10s);
    });
    Client client;
    client.SetTimeLimits({.connectMs = 1000, .waitMs = 300, .sessionMs = 10000});

    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpCramRefused);
}

TEST(SmtpClientLimits, NeverEndingReplyEndsAtTheSessionLimit)
{
    // Each continuation line comes well within the wait limit; only the session bound ends it.
    CScriptedServer server([](CScriptedConnection& c) {
        // ReadLine paces the loop at one line every 50 ms and ends it if the client sends
        // something. The hyphen in each line promises another, so the greeting is never complete.
        while (c.IsOpen() && c.ReadLine(50ms).empty()) {
            c.Send("220-still greeting\r\n");
        }
    });
    Client client;
    client.SetTimeLimits({.connectMs = 1000, .waitMs = 1000, .sessionMs = 600});

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpNoReply);
    EXPECT_GE(MillisecondsSince(start), 500);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(SmtpClientLimits, OversizedReplyFailsWithoutWaiting)
{
    CScriptedServer server([](CScriptedConnection& c) {
        // Each line has 1006 bytes, so 80 of them make about 80 KB of one unfinished reply. The
        // client's bound on a reply must lie below that, because the peer then keeps the
        // connection open and silent.
        const std::string line = "220-" + std::string(1000, 'x') + "\r\n";
        for (int i = 0; i < 80 && c.IsOpen(); ++i) {
            c.Send(line);
        }
        c.WaitForClose(10s);
    });
    Client client;

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpNoReply);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(SmtpClientLimits, CancelEndsTheWaitAtOnce)
{
    CScriptedServer server([](CScriptedConnection& c) { c.WaitForClose(10s); });
    Client client;
    const CDelayedFlag stop(200ms);
    client.SetCancelCheck([&] { return stop.IsSet(); });

    const Clock::time_point start = Clock::now();
    // A cancelled wait for the greeting returns the same code as a silent server; only the time
    // shows that the flag ended it and not the wait limit.
    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpNoReply);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// ---- A connection cut at every byte ----

// The whole exchange with AUTH PLAIN: the replies in order, and the result when the connection
// ends before a reply is complete.
struct ReplyStep {
    std::string reply;
    // More than one result is allowed where timing decides: the client may notice the closed
    // connection while sending the next command or while waiting for its reply.
    std::vector<SmtpResult> results;
};

// These must be exactly the default replies of the fake server in the order Play sends them, since
// the offsets are summed from their lengths. The last row shows that a missing answer to QUIT
// counts as a failure even though the message was already accepted.
const std::vector<ReplyStep> kExchange = {
    {"220 fake ESMTP\r\n", {kSmtpNoReply}},
    {"250-fake\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n", {kSmtpHelloRefused}},
    {"235 ok\r\n", {kSmtpPlainRejected}},
    {"250 ok\r\n", {kSmtpSendFailed, kSmtpNoReply}},
    {"250 ok\r\n", {kSmtpSendFailed, kSmtpNoReply}},
    {"354 go\r\n", {kSmtpSendFailed, kSmtpNoReply}},
    {"250 queued\r\n", {kSmtpSendFailed, kSmtpNoReply}},
    {"221 bye\r\n", {kSmtpSendFailed, kSmtpNoReply}},
};

TEST(SmtpClientFaults, ServerCutAfterEveryByte)
{
    CScriptedServer server(Play(FakeSmtp{}));
    long long offset = 0;
    for (const ReplyStep& step : kExchange) {
        for (size_t k = 0; k < step.reply.size(); ++k) {
            // k stops one short of the reply's length, so the current reply is always incomplete.
            // The greeting has 16 bytes and the EHLO reply 40, so cuts from 16 to 55 fall into the
            // second row and must give its result.
            server.SetSendLimit(offset + static_cast<long long>(k));
            Client client;
            const SmtpResult result = client.SendMail("127.0.0.1", server.GetPort(), kMessage);
            EXPECT_NE(std::find(step.results.begin(), step.results.end(), result), step.results.end())
                << "cut after " << offset + static_cast<long long>(k) << " bytes: " << result;
            client.Close();
            server.WaitIdle();
        }
        offset += static_cast<long long>(step.reply.size());
    }
    // With room for all replies the send must succeed. This also checks the table: if its lengths
    // did not add up to the real exchange, the last reply would be cut.
    server.SetSendLimit(offset);
    Client client;
    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpOk);
}

TEST(SmtpClientFaults, ClientCutAfterEveryByte)
{
    // The commands of the exchange in order, each with the results allowed when the connection
    // ends while the server reads it.
    const std::string message = std::string(kMessage) + "\r\n.\r\n";
    // The texts must equal what the client sends byte for byte, or the limits would fall into a
    // different command than the one whose results are expected. EHLO takes 18 bytes, so a limit
    // of 18 stops the server just before AUTH PLAIN and expects that step's code.
    const std::vector<std::pair<std::string, std::vector<SmtpResult>>> commands = {
        {"EHLO memora.test\r\n", {kSmtpHelloRefused}},
        {"AUTH PLAIN AGJvYXJkAHNlY3JldA==\r\n", {kSmtpPlainRejected}},
        {"MAIL FROM:<board@memora.test>\r\n", {kSmtpSendFailed, kSmtpNoReply}},
        {"RCPT TO:<phone@example.test>\r\n", {kSmtpSendFailed, kSmtpNoReply}},
        {"DATA\r\n", {kSmtpSendFailed, kSmtpNoReply}},
        {message, {kSmtpSendFailed, kSmtpNoReply}},
        {"QUIT\r\n", {kSmtpSendFailed, kSmtpNoReply}},
    };
    CScriptedServer server(Play(FakeSmtp{}));
    long long offset = 0;
    for (const auto& [command, results] : commands) {
        for (size_t k = 0; k < command.size(); ++k) {
            server.SetReceiveLimit(offset + static_cast<long long>(k));
            Client client;
            const SmtpResult result = client.SendMail("127.0.0.1", server.GetPort(), kMessage);
            EXPECT_NE(std::find(results.begin(), results.end(), result), results.end())
                << "cut after " << offset + static_cast<long long>(k) << " bytes: " << result;
            client.Close();
            server.WaitIdle();
        }
        offset += static_cast<long long>(command.size());
    }
    // A negative value lifts the limit, and the same server must then take a complete mail, so the
    // cut sessions have left it usable.
    server.SetReceiveLimit(-1);
    Client client;
    EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpOk);
}

TEST(SmtpClientScripted, TheServersLastLineTellsWhatAFailureWas)
{
    const struct {
        const char* name;
        std::string rcpt;
        std::string line;
    } cases[] = {
        {"one line", "550 5.1.1 <x@phone.test>: no such user  \r\n", "550 5.1.1 <x@phone.test>: no such user"},
        {"last of several lines", "452-4.2.2 first\r\n452 4.2.2 mailbox full\r\n", "452 4.2.2 mailbox full"},
        {"bounded", "550 " + std::string(300, 'x') + "\r\n",
         "550 " + std::string(kSmtpReplyLineBytes - 4, 'x')},
        {"bytes outside ASCII", "550 \x1B\xE3\x81\x82\r\n", "550 ????"},
    };
    for (const auto& c : cases) {
        CScriptedServer server(Play(WithRcpt(c.rcpt)));
        Client client;
        EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpRecipientRefused) << c.name;
        EXPECT_EQ(client.GetLastReplyLine(), c.line) << c.name;
    }
    // A connect that fails leaves no line of an earlier session behind.
    Client client;
    {
        // First a refusal fills the stored line. The server then goes away with this block, and
        // the second send goes to a port where nobody listens.
        CScriptedServer server(Play(WithRcpt(cases[0].rcpt)));
        EXPECT_EQ(client.SendMail("127.0.0.1", server.GetPort(), kMessage), kSmtpRecipientRefused);
    }
    client.Close();
    EXPECT_EQ(client.SendMail("127.0.0.1", peers::ProbeFreeTcpPort(), kMessage), kSmtpConnectFailed);
    EXPECT_EQ(client.GetLastReplyLine(), "");
}

TEST(SmtpResultMessage, TextsOfTheTable)
{
    // 送信できました。 / 暗号化通信(TLS)を開始できませんでした。 / 送信者のメールアドレスに謝りがあります。
    EXPECT_STREQ(ResultMessage(kSmtpOk), "\x91\x97\x90M\x82\xc5\x82\xab\x82\xdc\x82\xb5\x82\xbd\x81" "B");
    EXPECT_STREQ(ResultMessage(kSmtpTlsFailed),
                 "\x88\xc3\x8d\x86\x89\xbb\x92\xca\x90M(TLS)\x82\xf0\x8aJ\x8en\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B");
    EXPECT_STREQ(ResultMessage(kSmtpSenderRefused),
                 "\x91\x97\x90M\x8e\xd2\x82\xcc\x83\x81\x81[\x83\x8b\x83" "A\x83h\x83\x8c\x83X\x82\xc9\x8e\xd3\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B");
    // Walks every code from the lowest to kSmtpOk and demands a text for each except the two
    // unused ones, which must stay empty. A new code in this range without a text therefore fails
    // here.
    for (int result = kSmtpTokenUnavailable; result <= kSmtpOk; ++result) {
        const bool unused = result == -9 || result == -11;  // codes of the LOGIN prompts no longer checked
        EXPECT_EQ(ResultMessage(result)[0] == '\0', unused) << result;
    }
    // Codes below and above the table give an empty string and not a null pointer.
    EXPECT_STREQ(ResultMessage(-24), "");
    EXPECT_STREQ(ResultMessage(1), "");
}

} // namespace
