// The mail tests on the mail environment (130) and its detail screen (147), with what stands on the
// screens, saved or not, against real servers; and the receive log screen (149) under the mail
// error list.

#include "AdminTestSupport.h"

#include "peers/Pop3Server.h"
#include "peers/SilentServer.h"
#include "peers/SmtpServer.h"
#include "store/RecvLogReason.h"
#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailEnvDlg.h"
#include "ui/admin/MailErrorDlg.h"
#include "ui/admin/MailTestDlg.h"
#include "ui/admin/RecvLogDlg.h"
#include "ui/admin/SortListCtrl.h"
#include "ui/common/ScreenCodes.h"

#include <sys/socket.h>

#include <QSpinBox>

namespace {

// Fixture for tests in which a button opens the mail test window. The click that opens the window
// returns only after it has closed, so WhenTestRuns() has to be called before that click, and the
// outcome can be read right after it.
class MailDiagnosticsScreenTest : public AdminScreenTest {
protected:
    // Waits for the test window, lets `act` run on it while the session goes on, waits for its
    // outcome and answers it; the window is closed afterwards.
    static void WhenTestRuns(QString* outcome, std::function<void(CMailTestDlg*)> act = {})
    {
        // Only the pointer is captured, so the caller's QString must live until the window has
        // closed. The callers keep it as a local variable declared before the click.
        WhenOpen<CMailTestDlg>([outcome, act](CMailTestDlg* test) {
            // The default `act` is an empty std::function, and calling one throws
            // std::bad_function_call.
            if (act) {
                act(test);
            }
            // EXPECT and not ASSERT: after a timeout the handler must still go on to close the
            // window, or the click that opened it would not return.
            EXPECT_TRUE(QTest::qWaitFor([test] { return !test->IsRunning(); }, 20000));
            *outcome = test->ResultText();
            // `act` may already have closed the window, and then there is no button left to press.
            if (test->isVisible()) {
                Click(test, "closeButton");
            }
        });
    }
};

TEST_F(MailDiagnosticsScreenTest, TestSendUsesWhatIsTypedAndSavesNothing)
{
    CSmtpServer smtp;
    ASSERT_TRUE(smtp.Start()) << smtp.GetError();
    // setDefault reports success with -1, unlike addRecvLog further down, which reports it with 0.
    // The port is stored because this test types only the address and the server; the test send
    // therefore combines a stored port with unsaved fields.
    ASSERT_EQ(m_store->setDefault({{"mail_smtp_port", std::to_string(smtp.GetPort())}}), -1);
    auto dlg = Open<CMailEnvDlg>();
    Type(dlg.get(), "addressEdit", QStringLiteral("admin@memora.test"));
    Type(dlg.get(), "smtpServerEdit", QStringLiteral("127.0.0.1"));
    QString outcome;
    WhenTestRuns(&outcome);
    Click(dlg.get(), "testSendButton");
    // Only the start of the reply is compared, as the text after the code 250 is the server's own
    // wording.
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("送信しました (サーバの応答: 250 "))) << outcome.toStdString();
    const auto mails = smtp.WaitForMails(1);
    // Fatal, because the next line reads mails[0].
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"admin@memora.test"});
    EXPECT_EQ(Setting("mail_smtp_ip"), "");
    EXPECT_EQ(Setting("mail_address"), "");
}

TEST_F(MailDiagnosticsScreenTest, TheDetailScreensTestJoinsBothScreensUnsavedFields)
{
    CPop3Server pop;
    ASSERT_TRUE(pop.Start()) << pop.GetError();
    // Exactly one mail is waiting, which is the 1通 expected in the outcome below.
    ASSERT_TRUE(pop.AddMail("Subject: a\r\n\r\nbody\r\n"));
    auto dlg = Open<CMailEnvDlg>();
    Type(dlg.get(), "popServerEdit", QStringLiteral("127.0.0.1"));
    QString outcome;
    const int port = pop.GetPort();
    // Two handlers are nested here: this one runs while the click on detailButton is still in
    // progress, and it registers a second one for the test window before pressing
    // testReceiveButton. Pressing backButton last lets the outer click return.
    WhenOpen<CMailEnvDetailDlg>([&outcome, port](CMailEnvDetailDlg* detail) {
        Find<QSpinBox>(detail, "popPortEdit")->setValue(port);
        Type(detail, "popAccountEdit", QStringLiteral("board"));
        Type(detail, "popPasswordEdit", QStringLiteral("secret"));
        WhenTestRuns(&outcome);
        Click(detail, "testReceiveButton");
        Click(detail, "backButton");
    });
    Click(dlg.get(), "detailButton");
    // Login succeeds only if the server address typed on the first screen is joined with the port,
    // account and password typed on the second. The register button is never pressed, so the
    // stored port stays empty.
    EXPECT_EQ(outcome, QStringLiteral("ログインしました。メール: 1通、UIDL: 対応、暗号化: なし"));
    EXPECT_EQ(Setting("mail_pop_port"), "");
}

// A server that takes the connection and never answers: 中止 ends the test window at once, and
// the window thread kept serving events all along.
TEST_F(MailDiagnosticsScreenTest, StopEndsAHangingTestWithoutTheWindowWaiting)
{
    const CSilentServer silent(SOCK_STREAM);
    // Port 0 would mean there is no listening server to hang on.
    ASSERT_NE(silent.GetPort(), 0);
    ASSERT_EQ(m_store->setDefault({{"mail_pop_ip", "127.0.0.1"},
                                   {"mail_pop_port", std::to_string(silent.GetPort())},
                                   {"mail_pop_acount", "board"}}),
              -1);

    auto dlg = Open<CMailEnvDlg>();
    bool wasRunning = false;
    bool closed = false;
    // WhenTestRuns() does not fit here, since it waits for an outcome and this server never gives
    // one. The results are kept in flags and checked after the click, so a failure cannot cut the
    // handler short.
    WhenOpen<CMailTestDlg>([&](CMailTestDlg* test) {
        QTest::qWait(300);  // the window answers while the session waits
        wasRunning = test->IsRunning();
        Click(test, "stopButton");
        // The limit of 2 seconds is what tells a real stop from a session that merely ran into its
        // own timeout later.
        closed = QTest::qWaitFor([test] { return !test->isVisible(); }, 2000);
    });
    Click(dlg.get(), "testReceiveButton");
    EXPECT_TRUE(wasRunning);
    EXPECT_TRUE(closed);
}

class RecvLogScreenTest : public AdminScreenTest {};

TEST_F(RecvLogScreenTest, ShowsTheLogNewestFirstWithItsReasonsAndDeletesSelectedRows)
{
    // These two codes come from the enum, so the rows keep their meaning if its values are
    // renumbered.
    const std::string reason2 = std::to_string(static_cast<int>(RecvLogReason::SenderCheckFailed));
    const std::string reason4 = std::to_string(static_cast<int>(RecvLogReason::UnknownNames));
    // The rows go in oldest first, 09:00, 09:15 and 09:30, so a list in insertion order would
    // fail: row 0 must be the one from 09:30.
    ASSERT_EQ(m_store->addRecvLog("20240401090000000", "a@x.test", Sjis(QStringLiteral("こんにちは")), "3", ""), 0);
    ASSERT_EQ(m_store->addRecvLog("20240401091500000", "b@x.test", "hello", reason2, "dkim=fail"), 0);
    ASSERT_EQ(m_store->addRecvLog("20240401093000000", "c@x.test", "x", reason4, Sjis(QStringLiteral("山田、佐藤"))), 0);
    auto dlg = Open<CRecvLogDlg>();
    auto* list = Find<CSortListCtrl>(dlg.get(), "recvLogList");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(CRecvLogDlg::Date), QStringLiteral("2024年04月01日 09時30分"));
    EXPECT_EQ(list->topLevelItem(0)->text(CRecvLogDlg::Reason),
              QStringLiteral("作成先の名前が登録されていません（山田、佐藤）"));
    EXPECT_EQ(list->topLevelItem(1)->text(CRecvLogDlg::Reason), QStringLiteral("送信者を確認できませんでした（認証結果: dkim=fail）"));
    EXPECT_EQ(list->topLevelItem(2)->text(CRecvLogDlg::Subject), QStringLiteral("こんにちは"));

    // The newest and the oldest row are picked and the middle one is left, so deleting a
    // continuous range or the wrong end would be noticed.
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    Click(dlg.get(), "deleteButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("ログを削除しました")});
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(CRecvLogDlg::Address), QStringLiteral("b@x.test"));
    // Checks the database as well as the list: a second remaining row would add a comma and
    // another address to the joined text.
    EXPECT_EQ(QueryValue("SELECT group_concat(address) FROM recv_log"), "b@x.test");
}

TEST_F(RecvLogScreenTest, OpensFromTheErrorListAndItsEndEndsBoth)
{
    auto dlg = Open<CMailErrorDlg>();
    WhenOpen<CRecvLogDlg>([](CRecvLogDlg* log) { Click(log, "backButton"); });
    Click(dlg.get(), "recvLogButton");
    EXPECT_TRUE(dlg->isVisible());
    // The same button is pressed again, but this time the log is left with endButton, which must
    // also close the error list under it and give it the CardWait result.
    WhenOpen<CRecvLogDlg>([](CRecvLogDlg* log) { Click(log, "endButton"); });
    Click(dlg.get(), "recvLogButton");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), ScreenCode::CardWait);
}

} // namespace
