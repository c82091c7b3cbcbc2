// End to end: the mail settings saved through the screens (130 and its detail screen 147) carry
// a new message's notice to a real SMTP server (Exim) over STARTTLS with the test CA trusted; a
// delivery that fails while the server is down shows in the mail error list (148), and "再送"
// lets the next pass deliver it once the server is back.

#include "AdminTestSupport.h"

#include "mail/DeliveryOptions.h"
#include "mail/EventLoopWindow.h"
#include "mail/Notices.h"
#include "peers/SmtpServer.h"
#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailEnvDlg.h"
#include "ui/admin/MailErrorDlg.h"
#include "ui/admin/PortSpinBox.h"
#include "ui/admin/SortListCtrl.h"

#include <QComboBox>

namespace {

constexpr const char* kWriterId = "0000000000000001";
constexpr const char* kReaderId = "0000000000000002";
constexpr const char* kReaderAddress = "reader@phone.test";
constexpr int kWaitMs = 20000;
// Short passes keep the test quick; they are the same passes.
constexpr std::uint32_t kTestPeriodMs = 100;

// The new-message notifier with its window, as an idle screen holds them; the window closes
// before the notifier stops, as the real owners do.
struct NoticeSender {
    NoticeSender(const StoreLocation& location, const std::string& trustedCa)
        : window(std::make_shared<CEventLoopWindow>(location))
    {
        DeliveryOptions options;
        options.trustLocation = trustedCa;
        notifier.SetDeliveryOptions(options);
        notifier.SetPeriod(kTestPeriodMs);
        notifier.Activate(window);
    }
    ~NoticeSender() { window->Close(); }

    std::shared_ptr<CEventLoopWindow> window;
    CNewMessageNotifier notifier;
};

class AdminMailDeliveryTest : public AdminScreenTest {
protected:
    void SetUp() override
    {
        AdminScreenTest::SetUp();
        ASSERT_TRUE(m_smtp.Start()) << m_smtp.GetError();
        m_store->saveUser(kWriterId, Sjis(QStringLiteral("書き手")), "writer@phone.test", 1);
        m_store->saveUser(kReaderId, Sjis(QStringLiteral("受け手")), kReaderAddress, 2);
    }

    // The settings as an administrator enters them: server and account on the environment
    // screen, port and STARTTLS on its detail screen.
    void EnterMailSettings()
    {
        auto env = Open<CMailEnvDlg>();
        Type(env.get(), "nameEdit", QStringLiteral("伝言板管理者"));
        Type(env.get(), "addressEdit", QStringLiteral("board@memora.test"));
        Type(env.get(), "smtpServerEdit", QStringLiteral("127.0.0.1"));
        Type(env.get(), "accountEdit", QString::fromStdString(m_smtp.GetOptions().user));
        Type(env.get(), "passwordEdit", QString::fromStdString(m_smtp.GetOptions().password));
        Click(env.get(), "registButton");
        EnterServerPort(env.get());
        EXPECT_EQ(BoxTexts(), std::vector<QString>(2, QStringLiteral("登録しました")));
    }

    // The detail screen over the environment screen: the server's port, with STARTTLS.
    void EnterServerPort(CMailEnvDlg* env)
    {
        const int port = m_smtp.GetPort();
        WhenOpen<CMailEnvDetailDlg>([port](CMailEnvDetailDlg* detail) {
            auto* portEdit = detail->findChild<CPortSpinBox*>(QStringLiteral("smtpPortEdit"));
            portEdit->setValue(port);
            detail->findChild<QComboBox*>(QStringLiteral("smtpSecurityCombo"))->setCurrentText(QStringLiteral("STARTTLS"));
            Click(detail, "registButton");
            Click(detail, "backButton");
        });
        Click(env, "detailButton");
    }

    std::string AddMessage(const std::string& date)
    {
        m_store->addMemora(kWriterId, kReaderId, date, Sjis(QStringLiteral("会議は10時から")), false);
        return QueryValue("SELECT max(memora_id) FROM memora");
    }

    std::string NoticeState(const std::string& memoraId)
    {
        return QueryValue("SELECT wrt_send FROM memora WHERE memora_id = ?id", {{"id", memoraId}});
    }

    static SmtpServerOptions WithStartTls()
    {
        SmtpServerOptions options;
        options.tls = true;
        return options;
    }

    CSmtpServer m_smtp{WithStartTls()};
};

TEST_F(AdminMailDeliveryTest, SettingsFromTheScreensDeliverOverStartTlsAndResendRecoversAFailure)
{
    EnterMailSettings();
    EXPECT_EQ(Setting("mail_smtp_security"), "starttls");
    EXPECT_EQ(Setting("mail_smtp_acount"), m_smtp.GetOptions().user);

    auto sender = std::make_unique<NoticeSender>(m_location, m_smtp.GetCaFile());
    const std::string first = AddMessage("20240401100000000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoticeState(first) == "2"; }, kWaitMs)) << m_smtp.GetLog();
    const auto mails = m_smtp.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{kReaderAddress});
    EXPECT_EQ(mails[0].sender, "board@memora.test");
    EXPECT_EQ(mails[0].authenticator, "cram");
    EXPECT_FALSE(mails[0].cipher.empty());
    EXPECT_NE(m_smtp.GetLog().find(" X="), std::string::npos) << m_smtp.GetLog();  // Exim notes the TLS cipher

    // The server goes down: the notice fails and is recorded.
    m_smtp.Stop();
    const std::string second = AddMessage("20240401110000000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QueryValue("SELECT count(*) FROM mail_error") == "1"; }, kWaitMs));
    sender.reset();
    EXPECT_EQ(QueryValue("SELECT mail_kbn || ',' || memora_id FROM mail_error"), "2," + second);

    // It comes back (on a new port, with a new certificate); the administrator enters the port
    // and asks for the notice again.
    ASSERT_TRUE(m_smtp.Start()) << m_smtp.GetError();
    CMessageBox::ResetForTest();
    CMessageBox::SetAutoAnswer(true);
    {
        auto env = Open<CMailEnvDlg>();
        EnterServerPort(env.get());
    }
    auto errors = Open<CMailErrorDlg>();
    auto* list = Find<CSortListCtrl>(errors.get(), "errorList");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(CMailErrorDlg::Kind), QStringLiteral("作成通知"));
    EXPECT_EQ(list->topLevelItem(0)->text(CMailErrorDlg::Name), QStringLiteral("受け手"));
    list->selectAll();
    Click(errors.get(), "resendButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("再送設定しました"));
    EXPECT_EQ(NoticeState(second), "1");

    sender = std::make_unique<NoticeSender>(m_location, m_smtp.GetCaFile());
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoticeState(second) == "2"; }, kWaitMs)) << m_smtp.GetLog();
    const auto resent = m_smtp.WaitForMails(1);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_FALSE(resent[0].cipher.empty());
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), "1");  // the record stays until deleted
}

}  // namespace
