// A mailbox that logs in with OAuth 2.0 tokens, end to end: a real authorization server
// (oidc-provider) signs the board in, a real Dovecot judges every login at its introspection
// endpoint, serves the mailbox over POP3 and takes the notices on its submission service, which
// relays them to Exim. The phone's read command arrives through a POP3 session logged in with
// XOAUTH2, and the read notice leaves through SMTP logged in with OAUTHBEARER.

#include "mail/DeliveryOptions.h"
#include "mail/EventLoopWindow.h"
#include "mail/MailReceiver.h"
#include "mail/MailTestSupport.h"
#include "mail/Notices.h"
#include "mail/QtEventLoop.h"
#include "mail/WorkerPass.h"
#include "oauth/OAuthTestSupport.h"
#include "peers/OAuthServer.h"
#include "peers/Pop3Server.h"
#include "peers/SmtpServer.h"
#include "protocols/HeaderWords.h"
#include "store/StoreFixture.h"
#include "store/StoreRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kNoTickMs = 3'600'000;
constexpr const char* kWriter = "0000000000000A01";
constexpr const char* kReader = "0000000000000B02";

struct SilentView : IProgressView {
    void OnProgressText(const std::string&) override {}
    void OnProgressShow(int, int) override {}
    void OnProgressHide() override {}
};

class OAuthMailboxTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        TestApplication();
        ASSERT_TRUE(m_oauth.Start()) << m_oauth.GetError();
        ASSERT_TRUE(m_relay.Start()) << m_relay.GetError();
        m_dovecot = std::make_unique<CPop3Server>(Pop3ServerOptions{
            .tls = true, .oauthIntrospectionUrl = m_oauth.GetIntrospectionUrl(), .submissionRelayPort = m_relay.GetPort()});
        ASSERT_TRUE(m_dovecot->Start()) << m_dovecot->GetError();
        const SignInOutcome signIn = SignInByDevice(m_oauth, "board");
        ASSERT_EQ(signIn.result, SignInResult::SignedIn) << signIn.reason;
        m_signedInRefreshToken = signIn.tokens.refreshToken;
        const OAuthProvider provider = BoardProvider(m_oauth);
        m_store->setDefault({{"mail_address", "board@memora.test"},
                             {"mail_pop_ip", "127.0.0.1"},
                             {"mail_pop_port", std::to_string(m_dovecot->GetTlsPort())},
                             {"mail_pop_security", "tls"},
                             {"mail_pop_acount", "board"},
                             {"mail_pop_auth", "xoauth2"},
                             {"mail_smtp_ip", "127.0.0.1"},
                             {"mail_smtp_port", std::to_string(m_dovecot->GetSubmissionPort())},
                             {"mail_smtp_security", "starttls"},
                             {"mail_smtp_acount", "board"},
                             {"mail_smtp_auth", "oauthbearer"},
                             {"mail_oauth_token_url", provider.tokenEndpoint},
                             {"mail_oauth_client_id", provider.clientId},
                             {"mail_oauth_scope", provider.scope},
                             {"mail_oauth_refresh_token", m_signedInRefreshToken}});
        m_store->saveUser(kWriter, Sjis(u8"ユーザA"), "a@phone.test", 1);
        m_store->saveUser(kReader, Sjis(u8"ユーザB"), "b@phone.test", 2);
        m_window = std::make_shared<CEventLoopWindow>(
            [this](const char* name, void* const* args) { return RunStoreRequest(m_location, name, args); }, &m_view);
        Activate(m_receiver);
        Activate(m_notifier);
    }

    void TearDown() override
    {
        if (m_window) {
            m_window->Close();
        }
    }

    void Activate(CMailWorker& worker)
    {
        DeliveryOptions options;
        options.trustLocation = m_dovecot->GetCaFile();
        worker.SetDeliveryOptions(options);
        worker.SetPeriod(kNoTickMs);
        worker.Activate(m_window);
    }

    void RunPass(CMailWorker& worker) { RunWorkerPass(worker, *m_window); }

    // A message from the writer to the reader that wants a read notice, and the reader's phone
    // answering the notice with the read command.
    std::string ReadByPhone()
    {
        m_store->addMemora(kWriter, kReader, "20080716050000000", Sjis(u8"会議は3時から"), true);
        const std::string id = QueryValue("SELECT max(memora_id) AS id FROM memora");
        const std::string subject = EncodeHeaderWord(CStr((Sjis(u8"既読") + "[MEMORA-ID#" + id + "]").c_str())).GetText();
        EXPECT_TRUE(m_dovecot->AddMail("From: b@phone.test\r\nTo: board@memora.test\r\nSubject: " + subject +
                                       "\r\nDate: Wed, 16 Jul 2008 18:09:00 +0900\r\nMessage-ID: <1@phone.test>\r\n"
                                       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\r\n"));
        return id;
    }

    std::string Setting(const char* key)
    {
        return QueryValue("SELECT column_value FROM def_data WHERE column_name = '?key'", {{"key", key}});
    }

    COAuthServer m_oauth;
    CSmtpServer m_relay{SmtpServerOptions{.mechanisms = ""}};
    std::unique_ptr<CPop3Server> m_dovecot;
    std::string m_signedInRefreshToken;
    SilentView m_view;
    std::shared_ptr<CEventLoopWindow> m_window;
    CMailReceiver m_receiver;
    CReadNotifier m_notifier;
};

TEST_F(OAuthMailboxTest, ReadCommandInWithXoauth2AndNoticeOutWithOauthbearer)
{
    const std::string id = ReadByPhone();

    RunPass(m_receiver);
    EXPECT_NE(QueryValue("SELECT ret_read_date FROM memora WHERE memora_id = ?id", {{"id", id}}), "");
    RunPass(m_notifier);

    const auto mails = m_relay.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u) << m_dovecot->GetLog();
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"a@phone.test"});
    const std::string log = m_dovecot->GetLog();
    EXPECT_NE(log.find("pop3-login: Info: Login: user=<board>, method=XOAUTH2"), std::string::npos) << log;
    EXPECT_NE(log.find("submission-login: Info: Login: user=<board>, method=OAUTHBEARER"), std::string::npos) << log;
    // The first pass refreshed with the signed-in refresh token, which the provider rotated: the
    // store holds the new one, and no error was recorded.
    EXPECT_NE(Setting("mail_oauth_refresh_token"), m_signedInRefreshToken);
    EXPECT_NE(Setting("mail_oauth_refresh_token"), "");
    EXPECT_EQ(QueryValue("SELECT count(*) AS n FROM mail_error"), "0");
}

TEST_F(OAuthMailboxTest, RevokedSignInIsOneErrorRowAndTheNoticeWaits)
{
    ASSERT_TRUE(m_oauth.Revoke(m_signedInRefreshToken));
    const std::string id = ReadByPhone();
    m_store->readMemora(id, "20080716180900000");  // its read notice is due

    for (int pass = 0; pass < 3; ++pass) {
        RunPass(m_receiver);
        RunPass(m_notifier);
    }

    EXPECT_EQ(QueryValue("SELECT count(*) AS n FROM mail_error"), "1");
    const std::string message = QueryValue("SELECT error_msg FROM mail_error");
    EXPECT_EQ(message.rfind(Sjis(u8"再認証が必要です"), 0), 0u) << message;
    EXPECT_NE(message.find("invalid_grant"), std::string::npos) << message;
    EXPECT_EQ(message.find(m_signedInRefreshToken), std::string::npos);
    EXPECT_EQ(Setting("mail_oauth_signin_needed"), "true");
    EXPECT_TRUE(m_relay.GetMails().empty());
    EXPECT_EQ(m_dovecot->GetLog().find("Login: user=<board>"), std::string::npos);
    // The notice is still due: it goes once an administrator has signed in again.
    EXPECT_EQ(QueryValue("SELECT ret_send_date FROM memora WHERE memora_id = ?id", {{"id", id}}), "");
}

} // namespace
