// Every administration screen as a picture (admin_<name>.png; see ScreenshotSupport.h for where
// they go), with a few rows of data so the lists are not empty.

#include "AdminTestSupport.h"
#include "peers/PeerProcess.h"
#include "../ScreenshotSupport.h"

#include "ui/admin/AdminMenuDlg.h"
#include "ui/admin/AdminRegistDlg.h"
#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailEnvDlg.h"
#include "ui/admin/MailErrorDlg.h"
#include "ui/admin/MailNotifyDlg.h"
#include "ui/admin/OptionDlg.h"
#include "ui/admin/MailTestDlg.h"
#include "ui/admin/PhoneSampleDlg.h"
#include "ui/admin/RecvLogDlg.h"
#include "ui/admin/UserChangeDlg.h"
#include "ui/admin/UserDeleteDlg.h"
#include "ui/admin/UserRegistDlg.h"
#include "ui/admin/UserSelectDlg.h"

#include <QDir>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Fixture that puts users, mail settings, error rows and log rows into the store before each test,
// so every picture shows filled fields and lists. Shoot() then does the same show, wait and save
// steps for whichever window it is given.
class AdminScreenshotTest : public AdminScreenTest {
protected:
    void SetUp() override
    {
        // The base SetUp must run first: m_dir and m_store, used right below, come from the base
        // fixture.
        AdminScreenTest::SetUp();
        // mkpath also succeeds when the directory already exists. A fatal failure here makes
        // GoogleTest skip the test body, so no picture is attempted without a place to put it.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ScreenshotDir(m_dir.Path()))));

        m_store->setAdmin(kAnn, Sjis(QStringLiteral("山田 太郎")), "yamada@phone.example.jp", 1);
        m_store->saveUser(kBob, Sjis(QStringLiteral("佐藤 花子")), "sato@phone.example.jp", 2);
        m_store->saveUser(kCy, Sjis(QStringLiteral("鈴木 一郎")), "", 3);
        m_store->setDefault({{"mail_user", Sjis(QStringLiteral("伝言板管理者"))},
                             {"mail_address", "board@example.jp"},
                             {"mail_smtp_ip", "smtp.example.jp"},
                             {"mail_pop_ip", "pop.example.jp"},
                             {"mail_pop_acount", "board"},
                             {"mail_pop_password", "secret"},
                             {"mail_smtp_port", "587"},
                             {"mail_smtp_security", "starttls"},
                             {"mail_pop_port", "110"},
                             {"mail_pop_security", "none"}});
        m_store->addMemora(kBob, kAnn, "20240401093000000", "x", false);
        // One error row names a user and an address and the other leaves both empty, so the error
        // list is pictured with both kinds.
        m_store->setMailError("2", "1", kAnn, "yamada@phone.example.jp", "smtp.example.jp", "587",
                              "20240401093105123", Sjis(QStringLiteral("接続できませんでした")));
        m_store->setMailError("1", "", "", "", "pop.example.jp", "110", "20240401100000000",
                              Sjis(QStringLiteral("認証に失敗しました")));
        m_store->addRecvLog("20240401101500000", "unknown@phone.example.jp", Sjis(QStringLiteral("作成：山田")), "1", "");
        m_store->addRecvLog("20240401102000000", "sato@phone.example.jp", Sjis(QStringLiteral("作成：田中、山田")), "4",
                            Sjis(QStringLiteral("田中")));
        m_store->addRecvLog("20240401103000000", "yamada@phone.example.jp", Sjis(QStringLiteral("明日の会議")), "3", "");
        PutCard(kBob);
    }

    // Renders the screen once it is up and its card field (if any) shows the card.
    void Shoot(QWidget* screen, const char* name)
    {
        // The window has to be shown before the wait, or it would never become exposed. A failed
        // ASSERT leaves only Shoot(), so the loop in the caller still goes on to the next screen.
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
        // qWait keeps the event loop running, so timers and repaints go on during the pause; a
        // plain sleep would freeze them.
        QTest::qWait(300);  // one card reading
        SavePicture(*screen, ScreenshotDir(m_dir.Path()), std::string("admin_") + name);
    }

    // Built before SetUp() and destroyed after TearDown(), so it is in place for as long as any
    // window of the test exists.
    CScreenshotFont m_font;
};

TEST_F(AdminScreenshotTest, EveryAdministrationScreen)
{
    // This screen needs a user before it is shown; kAnn is the administrator that SetUp() stored.
    const auto userChange = [] {
        auto dlg = std::make_unique<CUserChangeDlg>();
        dlg->SetUserId(kAnn);
        return dlg;
    };
    const auto phoneSample = [] {
        return std::make_unique<CPhoneSampleDlg>(
            PhoneSample{{"title", QStringLiteral("新着通知")},
                        {"subject", QStringLiteral("伝言が届いています")},
                        {"body", QStringLiteral("[ ○○ ]からの、伝言をお預かりしています。\r\n"
                                                "書き込んだ時間：2010年01月01日 12時00分 \r\n----------\r\n"
                                                "[ 伝言内容 ]")}});
    };
    // The table holds factories, not windows: a screen is built only when its turn comes and so
    // reads the store filled by SetUp(). The key becomes part of the picture's file name, so keys
    // must differ or one picture would overwrite another.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> screens = {
        {"regist", [] { return std::make_unique<CAdminRegistDlg>(); }},
        {"menu", [] { return std::make_unique<CAdminMenuDlg>(); }},
        {"user_regist", [] { return std::make_unique<CUserRegistDlg>(); }},
        {"user_delete", [] { return std::make_unique<CUserDeleteDlg>(); }},
        {"user_select", [] { return std::make_unique<CUserSelectDlg>(); }},
        {"user_change", userChange},
        {"mail_env", [] { return std::make_unique<CMailEnvDlg>(); }},
        {"mail_env_detail", [] { return std::make_unique<CMailEnvDetailDlg>(); }},
        {"mail_notify", [] { return std::make_unique<CMailNotifyDlg>(); }},
        {"phone_sample", phoneSample},
        {"option", [] { return std::make_unique<COptionDlg>(); }},
        {"mail_error", [] { return std::make_unique<CMailErrorDlg>(); }},
        {"recv_log", [] { return std::make_unique<CRecvLogDlg>(); }},
    };
    for (const auto& [name, make] : screens) {
        SCOPED_TRACE(name);
        // The window is destroyed at the end of each pass, so no earlier screen is still open
        // while the next one is pictured.
        const std::unique_ptr<QWidget> screen = make();
        Shoot(screen.get(), name);
    }
}

// The test window with the outcome of a test send whose port nobody listens on.
TEST_F(AdminScreenshotTest, MailTestOutcome)
{
    // The target is a local port just probed as free, so the send ends with a connection failure
    // without needing an outside network.
    CMailTestDlg test(MailTestKind::Send, {{"mail_address", "board@example.jp"}, {"mail_smtp_ip", "127.0.0.1"},
                                           {"mail_smtp_port", std::to_string(peers::ProbeFreeTcpPort())}});
    test.show();
    // The picture should show the outcome, not the progress, so a test still running after 10
    // seconds fails here before anything is saved. The show() inside Shoot() has no effect on a
    // window already visible.
    ASSERT_TRUE(QTest::qWaitFor([&test] { return !test.IsRunning(); }, 10000));
    Shoot(&test, "mail_test");
}

}  // namespace
