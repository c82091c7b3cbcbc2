// CPop3Client against Dovecot (APOP and USER/PASS, UIDL, TOP, RETR, TLS; the mailbox never
// changes) and against scripted peers for what Dovecot will not do.

#include "TimingSupport.h"
#include "TlsCases.h"
#include "protocols/Pop3Client.h"

#include "peers/Pop3Server.h"
#include "peers/ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// As stored in the mailbox; the second holds body lines that POP3 must dot-stuff, the third has
// LF line ends, which the server serves as CR LF.
const std::vector<std::string> kMails = {
    "From: phone@example.test\r\nSubject: one\r\n\r\nfirst body\r\n",
    "From: phone@example.test\r\nSubject: two\r\n\r\n.\r\n.x\r\nend\r\n",
    "From: phone@example.test\nSubject: three\n\nlf body\n",
};
// The same as served after the status line of RETR and of TOP n 0.
const std::vector<std::string> kServed = {
    "From: phone@example.test\r\nSubject: one\r\n\r\nfirst body\r\n.\r\n",
    "From: phone@example.test\r\nSubject: two\r\n\r\n..\r\n..x\r\nend\r\n.\r\n",
    "From: phone@example.test\r\nSubject: three\r\n\r\nlf body\r\n.\r\n",
};
// TOP n 0 asks for no body lines, so each entry stops after the blank line that closes the header,
// followed by the end mark. Mail two therefore shows no doubled dots here, unlike in the table
// above. Message n of the mailbox is entry n - 1 in all three tables, so they must keep the same
// order and length.
const std::vector<std::string> kServedHeaders = {
    "From: phone@example.test\r\nSubject: one\r\n\r\n.\r\n",
    "From: phone@example.test\r\nSubject: two\r\n\r\n.\r\n",
    "From: phone@example.test\r\nSubject: three\r\n\r\n.\r\n",
};

// Puts the account in place at construction, because Open logs in within the same call. The
// defaults are the login that the Dovecot tests open their mailbox with.
struct Client : CPop3Client {
    explicit Client(const char* account = "board", const char* password = "secret")
    {
        SetAuth(account, password);
    }
};

// Fetches return the whole response with its status line, whose wording belongs to the server;
// cutting it leaves text that can be compared exactly. "+OK\r\nSubject: x" gives "Subject: x".
// Text without a CR LF, such as the empty result of a failed fetch, gives an empty string and so
// fails the comparison with any served mail.
std::string AfterStatusLine(const std::string& text)
{
    const size_t end = text.find("\r\n");
    return end == std::string::npos ? std::string() : text.substr(end + 2);
}

// ---- Dovecot ----

class Pop3DovecotTest : public testing::TestWithParam<bool> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test talks to a server that
    // did not start. The mails go in one by one in table order, which is what lets the tests
    // expect message n to be kMails[n - 1].
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.GetError();
        for (const std::string& mail : kMails) {
            ASSERT_TRUE(m_server.AddMail(mail));
        }
    }
    // GoogleTest builds a new fixture for each test, so each login variant gets its own server and
    // mailbox.
    CPop3Server m_server;
};

TEST_P(Pop3DovecotTest, ReadsTheMailboxAndLeavesItAsItWas)
{
    const bool useUserPass = GetParam();
    // The snapshot is compared only after Quit, since a POP3 server carries out deletions when the
    // session ends with QUIT; an earlier comparison would miss them.
    const std::vector<std::string> before = m_server.GetMails();
    Client client;

    ASSERT_EQ(client.Open("127.0.0.1", m_server.GetPort(), useUserPass), kPop3Ok) << m_server.GetLog();
    ASSERT_EQ(client.GetMessageCount(), 3);
    // A set drops duplicates, so three entries after three messages prove that the ids differ, and
    // the count of the empty string proves that none is missing.
    std::set<std::string> ids;
    std::string idLines;
    for (int n = 1; n <= 3; ++n) {
        ids.insert(client.GetUID(n).GetText());
        // Builds the text expected from GetUIDList: one id a line, each line ended by CR LF, in
        // message order. The set above cannot serve for this because it sorts.
        idLines.append(client.GetUID(n).GetText()).append("\r\n");
        const std::string headers = client.GetHeaders(n);
        EXPECT_EQ(headers.substr(0, 3), "+OK");
        EXPECT_EQ(AfterStatusLine(headers), kServedHeaders[n - 1]);
        const std::string message = AfterStatusLine(client.GetMessage(n));
        EXPECT_EQ(message, kServed[n - 1]);
        // LIST counts the mail's octets: no end mark, no stuffed dots.
        const long long stuffedDots = n == 2 ? 2 : 0;
        // The three bytes taken off are the end mark, a dot with CR LF. Mail one is served as 57
        // bytes, so its size is 54; mail two as 59 bytes, less 3 and less 2 stuffed dots, also 54.
        // Mail three must give 53, the length with CR LF, although it is stored with bare LF in 49
        // bytes.
        EXPECT_EQ(client.GetSize(n), static_cast<long long>(message.size()) - 3 - stuffedDots);
    }
    // One past the last message: the size itself is -1 and the reason is left in GetResult. The
    // session stays usable, as the UID list and Quit below still succeed.
    EXPECT_EQ(client.GetSize(4), -1);
    EXPECT_EQ(client.GetResult(), kPop3CommandRefused);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(""), 0u);
    EXPECT_EQ(client.GetUIDList(), idLines);
    EXPECT_EQ(client.Quit(), kPop3Ok);
    EXPECT_EQ(client.GetHandle(), -1);

    // A successful Open does not tell which login was used, so the server's log is asked. It also
    // shows that the client did not quietly fall back from one method to the other.
    EXPECT_NE(m_server.GetLog().find(useUserPass ? "method=PLAIN" : "method=APOP"), std::string::npos);
    EXPECT_EQ(m_server.GetMails(), before);
}

TEST_P(Pop3DovecotTest, WrongPasswordIsRefused)
{
    const bool useUserPass = GetParam();
    Client client("board", "wrong");

    // Each login path has its own refusal code. A refused APOP is final: were USER and PASS tried
    // after it, the result would be the code for a refused password.
    EXPECT_EQ(client.Open("127.0.0.1", m_server.GetPort(), useUserPass), useUserPass ? kPop3PassRefused : kPop3ApopRefused);
    // The negative count means that no listing was read, which keeps a failed login apart from an
    // empty mailbox, where the count is 0.
    EXPECT_EQ(client.GetMessageCount(), -3);
    EXPECT_EQ(m_server.GetMails().size(), kMails.size());
}

// The generator's result becomes part of the test name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Login, Pop3DovecotTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UserPass" : "Apop"; });

TEST(Pop3ClientDovecot, EmptyMailbox)
{
    CPop3Server server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    Client client;

    ASSERT_EQ(client.Open("127.0.0.1", server.GetPort(), false), kPop3Ok);
    EXPECT_EQ(client.GetMessageCount(), 0);
    // The piece count is not the message count: it is 3 even for a listing without messages.
    EXPECT_EQ(client.GetListingPieceCount(), 3);
    EXPECT_STREQ(client.GetUID(1), "");
    EXPECT_EQ(client.GetUIDList(), "");
    // With no message 1 the header text is empty and the reason is in GetResult. The refusal does
    // not end the session, so Quit still gets its answer.
    EXPECT_EQ(client.GetHeaders(1), "");
    EXPECT_EQ(client.GetResult(), kPop3CommandRefused);
    EXPECT_EQ(client.Quit(), kPop3Ok);
}

// The server answers the UIDL of an unauthenticated session with a one-line -ERR: the client
// takes it at once instead of waiting for a dot line that never comes.
TEST(Pop3ClientDovecot, NoAccountMeansNoLoginAndUidlRefused)
{
    CPop3Server server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    // Without an account Open skips the login and goes straight to the listing, which is why the
    // expected result is the listing's code and not one of the login codes.
    Client client("", "");

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), false), kPop3ListRefused);
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(client.GetMessageCount(), -3);
}

// Runs the security cases shared with the SMTP tests. Each case configures the server, then the
// client, and carries the expected outcome, so a new case in that list is tested for both
// protocols.
class Pop3TlsTest : public testing::TestWithParam<TlsCase> {};

TEST_P(Pop3TlsTest, SecurityModes)
{
    const TlsCase& c = GetParam();
    CPop3Server server(ServerOptionsFor<Pop3ServerOptions>(c));
    ASSERT_TRUE(server.Start()) << server.GetError();
    ASSERT_TRUE(server.AddMail(kMails[0]));
    Client client;
    // Needs the started server and must come before Open: it sets the client up for the case and
    // returns the port to connect to.
    const int port = PrepareTlsClient(c, server, client);

    // A failing case must end in the TLS code whatever the cause, and must not pass for a bad
    // greeting or a refused login.
    EXPECT_EQ(client.Open("127.0.0.1", port, false), c.succeeds ? kPop3Ok : kPop3TlsFailed) << server.GetLog();

    if (c.succeeds) {
        // Success and encryption are separate expectations, since a case may be allowed to succeed
        // in the clear. Without this check an unnoticed fallback to plain text would pass.
        EXPECT_EQ(client.IsTls(), c.encrypted);
        EXPECT_EQ(AfterStatusLine(client.GetMessage(1)), kServed[0]);
        EXPECT_EQ(client.Quit(), kPop3Ok);
    }
    EXPECT_EQ(server.GetMails(), std::vector<std::string>{kMails[0]});
}

INSTANTIATE_TEST_SUITE_P(Dovecot, Pop3TlsTest, testing::ValuesIn(TlsCases()), TlsCaseName);

// ---- Scripted peers ----

struct FakePop3 {
    // The part in angle brackets is the timestamp that APOP hashes together with the password. The
    // digest expected in the ApopWithTimestamp case holds for exactly this text, so the two must
    // change together.
    std::string greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
    std::string login = "+OK\r\n";  // answer to APOP, USER and PASS
    std::string listing = "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n";
    // A mail without a body, so one text is a valid answer to both TOP and RETR, and a test can
    // compare either fetch with the whole field.
    std::string fetched = "+OK\r\nSubject: x\r\n\r\n.\r\n";  // answer to TOP and RETR
    // By default the fake knows no CAPA, so a client that looks for STLS finds none and goes on in
    // the clear if its mode allows that.
    std::string capa = "-ERR unknown command\r\n";
    std::string stls = "-ERR not now\r\n";
    std::chrono::milliseconds pause{0};  // between the bytes of every answer, when not 0
};

// Turns the canned answers into a script for the scripted server. The lambda holds its own copy of
// them, so it outlives the caller's object and can play the same session for one connection after
// another, as the cut test needs.
CScriptedServer::Script Play(FakePop3 fake)
{
    return [fake](CScriptedConnection& c) {
        auto answer = [&](const std::string& text) {
            if (fake.pause.count() == 0) {
                c.Send(text);
            } else {
                c.SendSlowly(text, fake.pause);
            }
        };
        answer(fake.greeting);
        // The greeting goes out before this loop because a POP3 server speaks first. An empty
        // result from ReadLine means that no command came, and it ends the script.
        for (std::string line = c.ReadLine(); !line.empty(); line = c.ReadLine()) {
            // Four characters identify a command. TOP has only three letters, so it is compared
            // together with the space that follows it: "TOP 1 0" gives "TOP ".
            const std::string verb = line.substr(0, 4);
            if (verb == "APOP" || verb == "USER" || verb == "PASS") {
                answer(fake.login);
            } else if (verb == "UIDL") {
                answer(fake.listing);
            } else if (verb == "TOP " || verb == "RETR") {
                answer(fake.fetched);
            } else if (verb == "CAPA") {
                answer(fake.capa);
            } else if (verb == "STLS") {
                answer(fake.stls);
            } else if (verb == "QUIT") {
                answer("+OK bye\r\n");
                return;
            } else {
                answer("-ERR unknown\r\n");
            }
        }
    };
}

FakePop3 WithGreeting(std::string greeting)
{
    FakePop3 fake;
    fake.greeting = std::move(greeting);
    return fake;
}

// One row of the table below: what the peer answers, which login is asked for, and what must come
// of it. Rows are filled by position, so the order of the fields matters.
struct ScriptCase {
    const char* name;
    FakePop3 fake;
    bool useUserPass;
    Pop3Result result;
    std::vector<std::string> sent;     // texts the client must have sent
    std::vector<std::string> notSent;  // texts it must not have sent
    // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case;
    // otherwise it would dump the bytes of the struct.
    friend void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }
};

class Pop3ScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(Pop3ScriptTest, Open)
{
    const ScriptCase& c = GetParam();
    CScriptedServer server(Play(c.fake));
    // User and password belong to the expected digest as much as the greeting does: APOP sends the
    // MD5 of the timestamp followed by this password.
    Client client("mrose", "tanstaaf");
    // With security off the client asks for no capabilities, so the login is the first thing it
    // sends and the expected texts need not allow for CAPA.
    client.SetSecurity(MailSecurity::None);
    client.SetTimeLimits({.connectMs = 2000, .waitMs = 2000, .sessionMs = 10000});

    EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), c.useUserPass), c.result);

    // Close ends the client's side and WaitIdle lets the script finish, so that the received text
    // is complete before it is searched.
    client.Close();
    server.WaitIdle();
    const std::string received = server.GetReceived();
    // A text may span several commands. "USER mrose\r\nPASS tanstaaf\r\nUIDL\r\n" thus checks
    // their order too, and that nothing was sent between them.
    for (const std::string& text : c.sent) {
        EXPECT_NE(received.find(text), std::string::npos) << text << " missing in\n" << received;
    }
    for (const std::string& text : c.notSent) {
        EXPECT_EQ(received.find(text), std::string::npos) << text << " found in\n" << received;
    }
}

// The one login answer serves APOP, USER and PASS alike, so the client is refused at whichever it
// sends first: APOP, or USER when the plain login is asked for.
FakePop3 Refusing(std::string login)
{
    FakePop3 fake;
    fake.login = std::move(login);
    return fake;
}

FakePop3 ByteByByte()
{
    FakePop3 fake;
    fake.pause = 1ms;
    return fake;
}

// Without a complete timestamp in the greeting APOP cannot be computed, so the NoTimestamp and
// HalfTimestamp rows expect USER and PASS although APOP was asked for. The refusal rows check that
// the client stops at the refused step and does not send the next command.
INSTANTIATE_TEST_SUITE_P(
    Scripted, Pop3ScriptTest,
    testing::Values(
        // The digest of RFC 1939's example.
        ScriptCase{"ApopWithTimestamp", FakePop3{}, false, kPop3Ok, {"APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\nUIDL\r\n"}, {"USER"}},
        ScriptCase{"UserPassAsked", FakePop3{}, true, kPop3Ok, {"USER mrose\r\nPASS tanstaaf\r\nUIDL\r\n"}, {"APOP"}},
        ScriptCase{"NoTimestamp", WithGreeting("+OK ready\r\n"), false, kPop3Ok, {"USER mrose\r\nPASS tanstaaf\r\n"}, {"APOP"}},
        ScriptCase{"HalfTimestamp", WithGreeting("+OK ready <1896\r\n"), false, kPop3Ok, {"USER mrose\r\n"}, {"APOP"}},
        ScriptCase{"GreetingRefused", WithGreeting("-ERR busy\r\n"), false, kPop3BadGreeting, {}, {"APOP", "USER"}},
        ScriptCase{"ApopRefused", Refusing("-ERR no\r\n"), false, kPop3ApopRefused, {"APOP"}, {"UIDL"}},
        ScriptCase{"UserRefused", Refusing("-ERR no\r\n"), true, kPop3UserRefused, {"USER"}, {"PASS"}},
        ScriptCase{"ResponsesByteByByte", ByteByByte(), false, kPop3Ok, {"UIDL\r\n"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server without CAPA, or one that lists STLS and declines it: an opportunistic client goes on
// in the clear, a "starttls" client stops before it sends any credentials.
TEST(Pop3ClientScripted, StlsDeclinedOrMissing)
{
    struct Case {
        const char* capa;
        MailSecurity security;
        Pop3Result result;
    };
    // Two capability answers crossed with two modes. What the server says does not change the
    // outcome here; only the mode decides whether the client may go on without TLS.
    for (const Case& c : {Case{"-ERR unknown command\r\n", MailSecurity::Opportunistic, kPop3Ok},
                          Case{"+OK\r\nUIDL\r\nSTLS\r\n.\r\n", MailSecurity::Opportunistic, kPop3Ok},
                          Case{"-ERR unknown command\r\n", MailSecurity::StartTls, kPop3TlsFailed},
                          Case{"+OK\r\nUIDL\r\nSTLS\r\n.\r\n", MailSecurity::StartTls, kPop3TlsFailed}}) {
        FakePop3 fake;
        fake.capa = c.capa;
        CScriptedServer server(Play(fake));
        Client client;
        client.SetSecurity(c.security);

        EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), false), c.result) << c.capa;

        client.Close();
        server.WaitIdle();
        const std::string received = server.GetReceived();
        // A search with rfind from position 0 is a test for the prefix: CAPA must be the very
        // first command, before anything that depends on TLS.
        EXPECT_EQ(received.rfind("CAPA\r\n", 0), 0u) << received;
        // Comparing two truth values checks both directions: STLS is sent when the server lists it
        // and is not tried when the server does not. The next line ties the APOP command to
        // success in the same way.
        EXPECT_EQ(received.find("STLS") != std::string::npos, fake.capa.find("STLS") != std::string::npos) << received;
        EXPECT_EQ(received.find("APOP") != std::string::npos, c.result == kPop3Ok) << received;
    }
}

TEST(Pop3ClientScripted, ListingPieceWithTheWrongNumber)
{
    FakePop3 fake;
    // The second line of the listing carries number 3. The client counts two messages by their
    // lines, but gives no id to message 2 because the number does not match its place.
    fake.listing = "+OK\r\n1 aaa\r\n3 ccc\r\n.\r\n";
    CScriptedServer server(Play(fake));
    Client client;

    ASSERT_EQ(client.Open("127.0.0.1", server.GetPort(), false), kPop3Ok);
    EXPECT_EQ(client.GetMessageCount(), 2);
    EXPECT_STREQ(client.GetUID(1), "aaa");
    EXPECT_STREQ(client.GetUID(2), "");
    // The ids in message order keep a line for the message without one.
    EXPECT_EQ(client.GetUIDList(), "aaa\r\n\r\n");
    // A message without an id is not fetched. The client refuses by itself, and the search for "
    // 2" in the received text below shows that no command for that message went out.
    EXPECT_EQ(client.GetHeaders(2), "");
    EXPECT_EQ(client.GetMessage(2), "");
    EXPECT_EQ(client.GetResult(), kPop3CommandRefused);
    EXPECT_EQ(client.GetHeaders(1), fake.fetched);
    EXPECT_EQ(client.Quit(), kPop3Ok);

    server.WaitIdle();
    const std::string received = server.GetReceived();
    EXPECT_NE(received.find("TOP 1 0\r\n"), std::string::npos);
    EXPECT_EQ(received.find(" 2"), std::string::npos);
    EXPECT_EQ(received.find("DELE"), std::string::npos);
}

// A successful RETR ends with a dot line, but a refusal is a single line. A client that waited for
// the dot would sit until the wait limit, so the test bounds the time as well as checking the
// result.
TEST(Pop3ClientScripted, FetchRefusedGivesEmptyTextAndMinusNine)
{
    FakePop3 fake;
    fake.fetched = "-ERR no such message\r\n";
    CScriptedServer server(Play(fake));
    Client client;

    ASSERT_EQ(client.Open("127.0.0.1", server.GetPort(), false), kPop3Ok);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.GetMessage(1), "");
    EXPECT_EQ(client.GetResult(), kPop3CommandRefused);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// ---- Time limits and bounds ----

TEST(Pop3ClientLimits, SilenceGivesTheStepCodeAtTheWaitLimit)
{
    CScriptedServer server([](CScriptedConnection& c) {
        // The timestamp leads the client to APOP, which then gets no answer. Holding the
        // connection open makes the wait limit end the step, not a close by the peer. There is no
        // separate timeout code: the result names the step that was waiting.
        c.Send("+OK ready <1.2@fake>\r\n");
        c.WaitForClose(10s);
    });
    Client client;
    client.SetSecurity(MailSecurity::None);
    client.SetTimeLimits({.connectMs = 1000, .waitMs = 300, .sessionMs = 10000});

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), false), kPop3ApopRefused);
    // The lower bound lies a little under the limit of 300 ms to allow for timer granularity; it
    // proves that the client really waited. The upper bound leaves room for a slow machine and is
    // still far from the session limit.
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(Pop3ClientLimits, TricklingListingEndsAtTheSessionLimit)
{
    CScriptedServer server([](CScriptedConnection& c) {
        c.Send("+OK ready\r\n");
        c.ReadLine();
        c.Send("+OK\r\n");
        c.ReadLine();
        c.Send("+OK\r\n");
        c.ReadLine();
        c.Send("+OK\r\n");
        // ReadLine serves as the pause: it returns empty after 50 ms, and then another line goes
        // out. At that pace the wait limit of 1000 ms cannot expire, so only the session limit of
        // 600 ms can end a listing that has no dot line.
        for (int n = 1; c.IsOpen() && c.ReadLine(50ms).empty(); ++n) {
            c.Send(std::to_string(n) + " id\r\n");
        }
    });
    Client client;
    client.SetSecurity(MailSecurity::None);
    client.SetTimeLimits({.connectMs = 1000, .waitMs = 1000, .sessionMs = 600});

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), true), kPop3ListRefused);
    EXPECT_GE(MillisecondsSince(start), 500);
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(client.GetMessageCount(), -3);
}

TEST(Pop3ClientLimits, OversizedResponseFailsWithoutWaiting)
{
    CScriptedServer server([](CScriptedConnection& c) {
        c.Send("+OK ready\r\n");
        c.ReadLine();
        c.Send("+OK\r\n");
        c.ReadLine();
        c.Send("+OK\r\n");
        c.ReadLine();
        c.Send("+OK\r\n");
        // One megabyte without a line end, sent up to 70 times, and no end mark. The peer then
        // keeps the connection open, so neither a close nor an end of the listing can stop the
        // client: its own bound on the response size has to, and must lie below that total.
        const std::string lines(1 << 20, 'x');
        for (int i = 0; i < 70 && c.IsOpen(); ++i) {
            c.Send(lines);
        }
        c.WaitForClose(10s);
    });
    Client client;
    client.SetSecurity(MailSecurity::None);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), true), kPop3ListRefused);
    EXPECT_LT(MillisecondsSince(start), 5000);
}

TEST(Pop3ClientLimits, CancelEndsTheWaitAtOnce)
{
    CScriptedServer server([](CScriptedConnection& c) { c.WaitForClose(10s); });
    Client client;
    // The flag turns on while Open is still waiting for the greeting. The result is therefore the
    // greeting's code, as a cancelled wait is reported like any other failure of that step.
    const CDelayedFlag stop(200ms);
    client.SetCancelCheck([&] { return stop.IsSet(); });

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Open("127.0.0.1", server.GetPort(), false), kPop3BadGreeting);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// ---- A connection cut at every byte ----

TEST(Pop3ClientFaults, ServerCutAfterEveryByte)
{
    const FakePop3 fake;
    // The server's answers in order, with the result of Open when the connection ends inside one.
    const std::vector<std::pair<std::string, Pop3Result>> openSteps = {
        {fake.greeting, kPop3BadGreeting}, {fake.login, kPop3ApopRefused}, {fake.listing, kPop3ListRefused}};
    // The answers after a successful Open, in the order of the calls below: GetHeaders,
    // GetMessage, Quit. Both lists must match what Play sends, since every offset is summed from
    // them.
    const std::vector<std::string> later = {fake.fetched, fake.fetched, "+OK bye\r\n"};
    long long total = 0;
    for (const auto& step : openSteps) {
        total += static_cast<long long>(step.first.size());
    }
    for (const std::string& answer : later) {
        total += static_cast<long long>(answer.size());
    }

    CScriptedServer server(Play(fake));
    for (long long cut = 0; cut <= total; ++cut) {
        // The limit counts bytes for one connection and is set before the client connects.
        // WaitIdle at the end of the loop keeps an earlier session from running into the next
        // limit.
        server.SetSendLimit(cut);
        Client client("mrose", "tanstaaf");
        client.SetSecurity(MailSecurity::None);
        const Pop3Result opened = client.Open("127.0.0.1", server.GetPort(), false);

        long long offset = 0;
        Pop3Result expected = kPop3Ok;
        for (const auto& [answer, result] : openSteps) {
            // Finds the first answer that does not fit into the cut; the test for kPop3Ok keeps a
            // later one from replacing it. The greeting has 57 bytes and the login answer 5: a cut
            // at 57 leaves the greeting whole and expects the APOP code, and a cut at 62 expects
            // the listing's code.
            if (expected == kPop3Ok && cut < offset + static_cast<long long>(answer.size())) {
                expected = result;
            }
            offset += static_cast<long long>(answer.size());
        }
        ASSERT_EQ(opened, expected) << "cut after " << cut << " bytes";
        if (opened != kPop3Ok) {
            EXPECT_EQ(client.GetMessageCount(), -3) << "a listing from a cut response, cut " << cut;
        } else {
            // Each fetch gives the whole response or nothing, never a part of it.
            const std::string headers = client.GetHeaders(1);
            EXPECT_TRUE(headers.empty() || headers == fake.fetched) << "cut " << cut;
            const std::string message = client.GetMessage(2);
            EXPECT_TRUE(message.empty() || message == fake.fetched) << "cut " << cut;
            // Only the full total lets the answer to QUIT through whole; one byte less and Quit
            // must report a failure.
            EXPECT_EQ(client.Quit(), cut == total ? kPop3Ok : kPop3CommandRefused) << "cut " << cut;
        }
        client.Close();
        server.WaitIdle();
    }
    EXPECT_EQ(server.GetReceived().find("DELE"), std::string::npos);
}

TEST(Pop3ResultMessage, EveryCodeHasItsText)
{
    // These are the codes with a text; they have a gap from -10 to -18. Codes in the gap or beyond
    // the end give an empty string, not a null pointer, so callers can print the result unchecked.
    for (const int result : {0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -19, -20, -21, -22, -23}) {
        EXPECT_STRNE(Pop3ResultMessage(result), "") << result;
    }
    // 暗号化通信(TLS)を開始できませんでした。
    EXPECT_STREQ(Pop3ResultMessage(kPop3TlsFailed),
                 "\x88\xc3\x8d\x86\x89\xbb\x92\xca\x90M(TLS)\x82\xf0\x8aJ\x8en\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B");
    EXPECT_STREQ(Pop3ResultMessage(-10), "");
    EXPECT_STREQ(Pop3ResultMessage(-18), "");
    EXPECT_STREQ(Pop3ResultMessage(-24), "");
}

} // namespace
