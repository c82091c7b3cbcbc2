// The sign-in panel of the detail screen (147) against a real authorization server (oidc-provider):
// the endpoints come from the issuer's discovery document, the panel shows the address, the code
// and its QR code while the flow waits on its own thread, and the test plays the administrator on
// the phone, or in the browser the panel opens for the code grant. Also the picture of the panel
// for the README.

#include "AdminTestSupport.h"
#include "../ScreenshotSupport.h"

#include "oauth/OAuthProvider.h"
#include "peers/OAuthServer.h"
#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailLoginGroup.h"
#include "ui/admin/OAuthSignInPanel.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QUrl>

#include <chrono>
#include <future>

// The system browser for http addresses while it lives: the administrator signs in as "board" at
// the page it is given, and the browser follows the redirects back to the board.
class CTestBrowser : public QObject {
    Q_OBJECT
public:
    explicit CTestBrowser(COAuthServer& server) : m_server(server) { QDesktopServices::setUrlHandler("http", this, "Open"); }
    ~CTestBrowser() override { QDesktopServices::unsetUrlHandler("http"); }

    // The address the browser ended at; "" when it was never opened or failed.
    std::string Landed() { return m_landed.valid() ? m_landed.get() : std::string(); }

public slots:
    void Open(const QUrl& url)
    {
        m_landed = std::async(std::launch::async, [this, page = url.toString(QUrl::FullyEncoded).toStdString()] {
            return m_server.SignInWithBrowser(page, "board");
        });
    }

private:
    COAuthServer& m_server;
    std::future<std::string> m_landed;
};

namespace {

class MailSignInScreenTest : public AdminScreenTest {
protected:
    void SetUp() override
    {
        AdminScreenTest::SetUp();
        ASSERT_TRUE(m_oauth.Start()) << m_oauth.GetError();
        m_dlg = Open<CMailEnvDetailDlg>();
        auto* login = Find<QComboBox>(m_dlg.get(), "loginCombo");
        login->setCurrentIndex(login->findData(static_cast<int>(MailLogin::Other)));
        Type(m_dlg.get(), "issuerEdit", QString::fromStdString(m_oauth.GetIssuer()));
        Type(m_dlg.get(), "scopeEdit", QStringLiteral("openid offline_access mail"));
        Type(m_dlg.get(), "clientIdEdit", QStringLiteral("board"));
        m_panel = m_dlg->findChild<COAuthSignInPanel*>();
        ASSERT_NE(m_panel, nullptr);
    }

    // Starts the sign-in and waits until the panel shows the code; the code.
    std::string SignInUntilTheCodeShows()
    {
        Click(m_dlg.get(), "signInButton");
        EXPECT_TRUE(m_panel->IsRunning());
        auto* code = Find<QLabel>(m_dlg.get(), "userCodeLabel");
        EXPECT_TRUE(QTest::qWaitFor([code] { return code->isVisible() && !code->text().isEmpty(); }, 10000));
        return code->text().toStdString();
    }

    QString WaitForOutcome()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_panel->IsRunning(); }, 15000));
        return m_panel->StatusText();
    }

    COAuthServer m_oauth;
    std::unique_ptr<CMailEnvDetailDlg> m_dlg;
    COAuthSignInPanel* m_panel = nullptr;
};

TEST_F(MailSignInScreenTest, DeviceSignInShowsTheCodeAndQrThenStoresTheRefreshToken)
{
    ASSERT_EQ(m_store->setDefault({{"mail_oauth_signin_needed", "true"}}), -1);  // an earlier sign-in was revoked
    const std::string code = SignInUntilTheCodeShows();
    EXPECT_EQ(Find<QLabel>(m_dlg.get(), "verificationLabel")->text().toStdString(), m_oauth.GetIssuer() + "/device");
    EXPECT_FALSE(Find<QLabel>(m_dlg.get(), "qrCodeLabel")->pixmap().isNull());
    EXPECT_TRUE(m_panel->StatusText().contains(QStringLiteral("残り"))) << m_panel->StatusText().toStdString();
    // The discovery document's endpoints went into the fields.
    EXPECT_EQ(Text(m_dlg.get(), "tokenUrlEdit").toStdString(), m_oauth.GetIssuer() + "/token");
    EXPECT_EQ(Setting("mail_oauth_refresh_token"), "<none>");

    ASSERT_TRUE(m_oauth.ApproveDeviceCode(code, "board"));
    EXPECT_EQ(WaitForOutcome(), QStringLiteral("サインインしました: board"));
    EXPECT_FALSE(Find(m_dlg.get(), "qrCodeLabel")->isVisible());

    // Stored with the provider it belongs to, and good for a refresh at that provider.
    const std::string refreshToken = Setting("mail_oauth_refresh_token");
    EXPECT_EQ(Setting("mail_oauth_token_url"), m_oauth.GetIssuer() + "/token");
    EXPECT_EQ(Setting("mail_oauth_client_id"), "board");
    EXPECT_EQ(Setting("mail_oauth_signin_needed"), "");
    const OAuthProvider provider{"", "", m_oauth.GetIssuer() + "/token", "board", "", "openid offline_access mail"};
    EXPECT_TRUE(RequestTokens(provider, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, {}, {})
                    .Granted());
    // No token on the screen.
    for (const QLabel* label : m_dlg->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QString::fromStdString(refreshToken))) << label->objectName().toStdString();
    }
}

TEST_F(MailSignInScreenTest, StopEndsTheFlowAtOnceAndStoresNothing)
{
    const std::string code = SignInUntilTheCodeShows();
    const auto start = std::chrono::steady_clock::now();
    Click(m_dlg.get(), "stopSignInButton");
    EXPECT_EQ(WaitForOutcome(), QStringLiteral("サインインを中止しました"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // An approval that comes too late is not taken up.
    ASSERT_TRUE(m_oauth.ApproveDeviceCode(code, "board"));
    QTest::qWait(1500);
    EXPECT_EQ(Setting("mail_oauth_refresh_token"), "<none>");
    EXPECT_EQ(Setting("mail_oauth_client_id"), "<none>");
}

TEST_F(MailSignInScreenTest, ClosingTheScreenEndsTheSignIn)
{
    SignInUntilTheCodeShows();
    Click(m_dlg.get(), "backButton");
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_EQ(WaitForOutcome(), QStringLiteral("サインインを中止しました"));
}

TEST_F(MailSignInScreenTest, RefusedSignInShowsTheReason)
{
    ASSERT_TRUE(m_oauth.DenyDeviceCode(SignInUntilTheCodeShows()));
    const QString outcome = WaitForOutcome();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("サインインが拒否されました（access_denied"))) << outcome.toStdString();
    EXPECT_EQ(Setting("mail_oauth_refresh_token"), "<none>");
}

// Without a device endpoint (Google's case) the panel opens the browser at the provider's page and
// takes the code at its loopback address.
TEST_F(MailSignInScreenTest, CodeGrantOpensTheBrowserAndStoresTheRefreshToken)
{
    CTestBrowser browser(m_oauth);
    Type(m_dlg.get(), "authorizeUrlEdit", QString::fromStdString(m_oauth.GetIssuer() + "/auth"));
    Type(m_dlg.get(), "tokenUrlEdit", QString::fromStdString(m_oauth.GetIssuer() + "/token"));
    Click(m_dlg.get(), "signInButton");
    EXPECT_EQ(WaitForOutcome(), QStringLiteral("サインインしました: board"));
    EXPECT_EQ(browser.Landed().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_NE(Setting("mail_oauth_refresh_token"), "<none>");
    EXPECT_EQ(Setting("mail_oauth_device_url"), "");
}

TEST_F(MailSignInScreenTest, UnreachableIssuerIsReported)
{
    Type(m_dlg.get(), "issuerEdit", QStringLiteral("http://127.0.0.1:1"));
    Click(m_dlg.get(), "signInButton");
    const QString outcome = WaitForOutcome();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("プロバイダの設定を読み込めませんでした（"))) << outcome.toStdString();
}

// The README's picture of the panel: the code and address are the test server's.
TEST_F(MailSignInScreenTest, PictureOfThePanelWithItsCode)
{
    const CScreenshotFont font;
    const std::string dir = ScreenshotDir(m_dir.Path());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    SignInUntilTheCodeShows();
    SavePicture(*m_dlg->findChild<CMailLoginGroup*>(), dir, "admin_mail_oauth_sign_in");
    Click(m_dlg.get(), "stopSignInButton");
    WaitForOutcome();
}

} // namespace

#include "mail_sign_in_screen_test.moc"
