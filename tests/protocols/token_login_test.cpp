// Logins with an OAuth 2.0 access token (XOAUTH2, OAUTHBEARER) in both mail clients, judged by a
// real Dovecot that asks a real authorization server (oidc-provider) about each token: POP3
// directly, SMTP through Dovecot's submission service, which relays accepted mail to Exim.

#include "protocols/Pop3Client.h"
#include "protocols/SmtpClient.h"

#include "peers/OAuthServer.h"
#include "peers/Pop3Server.h"
#include "peers/ScriptedServer.h"
#include "peers/SmtpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr const char* kAccount = "board";
constexpr const char* kSender = "board@memora.test";
constexpr const char* kRecipient = "phone@example.test";
constexpr const char* kMessage = "From: board@memora.test\r\nSubject: token\r\n\r\nhello\r\n";

enum class Protocol { Pop3, Smtp };
enum class Token { Valid, Revoked, Unknown };

struct Outcome {
    int result;
    std::string failure;
};

// One Dovecot (POP3 and submission) judging tokens of one authorization server, and the Exim its
// submission service relays to; started once for the suite, since every case only logs in.
class TokenLoginTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_oauth = std::make_unique<COAuthServer>();
        ASSERT_TRUE(s_oauth->Start()) << s_oauth->GetError();
        s_relay = std::make_unique<CSmtpServer>(SmtpServerOptions{.mechanisms = ""});
        ASSERT_TRUE(s_relay->Start()) << s_relay->GetError();
        s_dovecot = std::make_unique<CPop3Server>(Pop3ServerOptions{.tls = true,
                                                                    .oauthIntrospectionUrl = s_oauth->GetIntrospectionUrl(),
                                                                    .submissionRelayPort = s_relay->GetPort()});
        ASSERT_TRUE(s_dovecot->Start()) << s_dovecot->GetError();
        ASSERT_TRUE(s_dovecot->AddMail("Subject: waiting\r\n\r\nbody\r\n"));
    }
    static void TearDownTestSuite()
    {
        s_dovecot.reset();
        s_relay.reset();
        s_oauth.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_oauth && s_relay && s_dovecot) << "the peers did not start";
    }

    static std::string MakeToken(Token kind, const std::string& account, int characters = 43)
    {
        if (kind == Token::Unknown) {
            return "not-a-token-the-server-issued";
        }
        const std::string token = s_oauth->IssueAccessToken(account, characters);
        EXPECT_EQ(token.size(), static_cast<size_t>(characters));
        EXPECT_FALSE(token.empty());
        if (kind == Token::Revoked) {
            EXPECT_TRUE(s_oauth->Revoke(token));
        }
        return token;
    }

    static int PortFor(Protocol protocol, bool implicitTls)
    {
        if (protocol == Protocol::Pop3) {
            return implicitTls ? s_dovecot->GetTlsPort() : s_dovecot->GetPort();
        }
        return implicitTls ? s_dovecot->GetSubmissionTlsPort() : s_dovecot->GetSubmissionPort();
    }

    // One session with the login; POP3 ends with QUIT after the listing, SMTP sends kMessage.
    static Outcome LogIn(Protocol protocol, int port, MailSecurity security, BearerLogin login, bool trustCa = true)
    {
        if (protocol == Protocol::Pop3) {
            CPop3Client client;
            client.SetBearer(std::move(login));
            client.SetSecurity(security);
            client.SetTrustLocation(trustCa ? s_dovecot->GetCaFile().c_str() : "");
            const Pop3Result result = client.Open("127.0.0.1", port, false);
            if (result == kPop3Ok) {
                EXPECT_EQ(client.GetMessageCount(), 1);
                EXPECT_EQ(client.Quit(), kPop3Ok);
            }
            return {result, client.GetTokenFailure()};
        }
        CSmtpClient client("memora.test");
        client.SetSender(kSender);
        client.AddRecipient(kRecipient);
        client.SetBearer(std::move(login));
        client.SetSecurity(security);
        client.SetTrustLocation(trustCa ? s_dovecot->GetCaFile().c_str() : "");
        const int result = client.SendMail("127.0.0.1", port, kMessage);
        return {result, result == kSmtpTokenRejected ? client.GetTokenFailure() : result == kSmtpOk ? "" : client.GetLastReplyLine()};
    }

    static std::unique_ptr<COAuthServer> s_oauth;
    static std::unique_ptr<CSmtpServer> s_relay;
    static std::unique_ptr<CPop3Server> s_dovecot;
};

std::unique_ptr<COAuthServer> TokenLoginTest::s_oauth;
std::unique_ptr<CSmtpServer> TokenLoginTest::s_relay;
std::unique_ptr<CPop3Server> TokenLoginTest::s_dovecot;

struct LoginCase {
    const char* name;
    Protocol protocol;
    BearerMechanism mechanism;
    bool implicitTls;
    Token token;
    int tokenLength;    // characters of the access token
    int result;         // the Pop3Result or SmtpResult (the token codes agree)
    friend void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }
};

class TokenLoginCases : public TokenLoginTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(TokenLoginCases, ServerJudgesTheToken)
{
    const LoginCase& c = GetParam();
    const std::string account = kAccount;
    const size_t relayedBefore = s_relay->GetMails().size();
    const MailSecurity security = c.implicitTls ? MailSecurity::Tls : MailSecurity::StartTls;

    const Outcome outcome = LogIn(c.protocol, PortFor(c.protocol, c.implicitTls), security,
                                  {account, MakeToken(c.token, account, c.tokenLength), c.mechanism});

    EXPECT_EQ(outcome.result, c.result) << outcome.failure << "\n" << s_dovecot->GetLog();
    if (c.result == 0) {
        EXPECT_EQ(outcome.failure, "");
        if (c.protocol == Protocol::Smtp) {
            EXPECT_EQ(s_relay->WaitForMails(relayedBefore + 1).size(), relayedBefore + 1) << s_relay->GetLog();
        }
        return;
    }
    // The server's own words: its final failure line and the error challenge it sent before.
    EXPECT_NE(outcome.failure.find("Authentication failed"), std::string::npos) << outcome.failure;
    EXPECT_NE(outcome.failure.find("\"status\""), std::string::npos) << outcome.failure;
    EXPECT_EQ(s_relay->GetMails().size(), relayedBefore);
}

constexpr auto kX = BearerMechanism::XOAuth2;
constexpr auto kO = BearerMechanism::OAuthBearer;

INSTANTIATE_TEST_SUITE_P(
    Dovecot, TokenLoginCases,
    testing::Values(
        LoginCase{"Pop3sXoauth2", Protocol::Pop3, kX, true, Token::Valid, 43, kPop3Ok},
        LoginCase{"Pop3StlsOauthbearer", Protocol::Pop3, kO, false, Token::Valid, 43, kPop3Ok},
        LoginCase{"SmtpsOauthbearer", Protocol::Smtp, kO, true, Token::Valid, 43, kSmtpOk},
        LoginCase{"SmtpStartTlsXoauth2", Protocol::Smtp, kX, false, Token::Valid, 43, kSmtpOk},
        // Tokens of a real provider's length: the message follows the server's empty challenge
        // (the submission service refuses an AUTH line of this length outright).
        LoginCase{"Pop3LongLine", Protocol::Pop3, kX, true, Token::Valid, 1800, kPop3Ok},
        LoginCase{"SmtpLongLineXoauth2", Protocol::Smtp, kX, false, Token::Valid, 2000, kSmtpOk},
        LoginCase{"SmtpLongLineOauthbearer", Protocol::Smtp, kO, true, Token::Valid, 2000, kSmtpOk},
        LoginCase{"Pop3RevokedXoauth2", Protocol::Pop3, kX, true, Token::Revoked, 43, kPop3TokenRejected},
        LoginCase{"Pop3UnknownOauthbearer", Protocol::Pop3, kO, false, Token::Unknown, 43, kPop3TokenRejected},
        LoginCase{"SmtpRevokedOauthbearer", Protocol::Smtp, kO, false, Token::Revoked, 43, kSmtpTokenRejected},
        LoginCase{"SmtpUnknownXoauth2", Protocol::Smtp, kX, true, Token::Unknown, 43, kSmtpTokenRejected}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// A session whose server certificate was not checked, or that never reached TLS, must not carry
// the token, even where the server offers the mechanisms.
TEST_F(TokenLoginTest, TokenNeedsVerifiedTls)
{
    struct Case {
        const char* name;
        MailSecurity security;
        bool trustCa;
    };
    for (const Case c : {Case{"clear", MailSecurity::None, true}, Case{"unverified", MailSecurity::Opportunistic, false}}) {
        for (const Protocol protocol : {Protocol::Pop3, Protocol::Smtp}) {
            SCOPED_TRACE(c.name + std::string(protocol == Protocol::Pop3 ? " pop3" : " smtp"));
            const Outcome outcome = LogIn(protocol, PortFor(protocol, false), c.security,
                                          {kAccount, MakeToken(Token::Valid, kAccount), kX}, c.trustCa);
            EXPECT_EQ(outcome.result, protocol == Protocol::Pop3 ? int{kPop3TokenNeedsTls} : int{kSmtpTokenNeedsTls});
        }
    }
}

// On the wire: a clear session offering both mechanisms gets no AUTH and no token at all.
TEST(TokenLoginWire, ClearSessionSendsNoToken)
{
    CScriptedServer smtp([](CScriptedConnection& c) {
        c.Send("220 scripted\r\n");
        c.ReadLine();
        c.Send("250-scripted\r\n250 AUTH XOAUTH2 OAUTHBEARER\r\n");
        c.ReadLine(std::chrono::milliseconds(500));
    });
    CSmtpClient client("memora.test");
    client.SetSender(kSender);
    client.AddRecipient(kRecipient);
    client.SetBearer({kAccount, "secret-token", kX});
    client.SetSecurity(MailSecurity::Opportunistic);
    EXPECT_EQ(client.SendMail("127.0.0.1", smtp.GetPort(), kMessage), kSmtpTokenNeedsTls);
    client.Close();
    EXPECT_EQ(smtp.GetReceived(), "EHLO memora.test\r\n");
}

// A server that offers neither mechanism inside TLS: a clear result, nothing sent.
TEST(TokenLoginPeers, ServerWithoutTokenMechanisms)
{
    CPop3Server pop3({.tls = true});
    ASSERT_TRUE(pop3.Start()) << pop3.GetError();
    CPop3Client pop3Client;
    pop3Client.SetBearer({kAccount, "secret-token", kO});
    pop3Client.SetSecurity(MailSecurity::Tls);
    pop3Client.SetTrustLocation(pop3.GetCaFile().c_str());
    EXPECT_EQ(pop3Client.Open("127.0.0.1", pop3.GetTlsPort(), false), kPop3TokenNotOffered);

    CSmtpServer smtp({.mechanisms = "LOGIN PLAIN", .tls = true});
    ASSERT_TRUE(smtp.Start()) << smtp.GetError();
    CSmtpClient smtpClient("memora.test");
    smtpClient.SetSender(kSender);
    smtpClient.AddRecipient(kRecipient);
    smtpClient.SetBearer({kAccount, "secret-token", kX});
    smtpClient.SetSecurity(MailSecurity::StartTls);
    smtpClient.SetTrustLocation(smtp.GetCaFile().c_str());
    EXPECT_EQ(smtpClient.SendMail("127.0.0.1", smtp.GetPort(), kMessage), kSmtpTokenNotOffered);
    EXPECT_TRUE(smtp.WaitForMails(1, std::chrono::milliseconds(300)).empty());
}

} // namespace
