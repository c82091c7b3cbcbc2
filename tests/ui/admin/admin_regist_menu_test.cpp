// The first administrator's registration (132) and the administrator menu (133).

#include "AdminTestSupport.h"

#include "ui/admin/AdminMenuDlg.h"
#include "ui/admin/AdminRegistDlg.h"
#include "ui/common/AppTexts.h"
#include "ui/common/ScreenCodes.h"

namespace {

// Drives the registration and menu screens through their widgets, with the simulated card reader
// and the queued message box answers of ScreenTest. A test opens a screen, sets the card state,
// queues answers, clicks, and then checks the dialog's result code, the boxes shown and the stored
// rows. Answers must be queued before the click, because the boxes are answered while the click is
// being handled.
const QString kSetCard = QStringLiteral("カードをFeRiCaにセットしてください。");

using AdminRegistTest = AdminScreenTest;

TEST_F(AdminRegistTest, WithoutACardRegistShowsTheReaderText)
{
    auto dlg = Open<CAdminRegistDlg>();
    // The field follows the reader a little later, through the running event loop, so the test
    // waits for the text instead of comparing once.
    QTRY_COMPARE(Text(dlg.get(), "cardIdEdit"), kSetCard);
    Type(dlg.get(), "nameEdit", QStringLiteral("管理者"));
    Click(dlg.get(), "registButton");
    ASSERT_EQ(BoxTexts(), std::vector<QString>{kSetCard});
    EXPECT_EQ(CMessageBox::History().back().caption, QString::fromUtf8(kAppName));
    EXPECT_TRUE(dlg->isVisible());
    // The screen must go on polling after the box closes; the reader failure set next reaches the
    // field only that way.
    EXPECT_TRUE(dlg->IsScreenTimerActive());

    FailReader();
    QTRY_COMPARE(Text(dlg.get(), "cardIdEdit"), QString::fromUtf8(kReaderErrorText));
    EXPECT_EQ(m_store->existAdmin(), -1);
}

TEST_F(AdminRegistTest, ACardAndANameMakeTheFirstAdministrator)
{
    auto dlg = Open<CAdminRegistDlg>();
    PutCard(kAnn);
    QTRY_COMPARE(Text(dlg.get(), "cardIdEdit"), QString::fromLatin1(kAnn));
    // With no answer queued, the box gets the default OK and the screen stays open for the next
    // attempt.
    Click(dlg.get(), "registButton");  // no name yet
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("ユーザ氏名が入力されていません。")});

    Type(dlg.get(), "nameEdit", QStringLiteral("管理者"));
    // Answers the confirmation question; the closing notice takes the default OK.
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Click(dlg.get(), "registButton");
    EXPECT_EQ(dlg->result(), CAdminRegistDlg::kRegistered);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("登録しました。"));
    // An empty mail address is stored as NULL.
    EXPECT_EQ(UserRow(kAnn), Sjis(QStringLiteral("管理者")) + ",-,1,M");
}

TEST_F(AdminRegistTest, ARegisteredUserBecomesAdministratorAtTheEndOnlyAfterOverwriteIsConfirmed)
{
    SaveUsers();
    auto dlg = Open<CAdminRegistDlg>();
    PutCard(kAnn);
    QTRY_COMPARE(Text(dlg.get(), "cardIdEdit"), QString::fromLatin1(kAnn));
    Type(dlg.get(), "nameEdit", QStringLiteral("アン"));
    Type(dlg.get(), "mailEdit", QStringLiteral("ann@phone.jp"));

    // Two questions come in turn: Yes to registering, then No to overwriting. The row must keep
    // its old name, address, order and empty kengen.
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    CMessageBox::QueueAnswer(BoxAnswer::No);
    Click(dlg.get(), "registButton");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(UserRow(kAnn), "Ann,ann@example.jp,1,-");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("このユーザはすでに存在しています。上書きしますか？"));

    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Click(dlg.get(), "registButton");
    EXPECT_EQ(dlg->result(), CAdminRegistDlg::kRegistered);
    // SaveUsers leaves three users with Ann at order 1; as administrator she moves behind them, to
    // 4.
    EXPECT_EQ(UserRow(kAnn), Sjis(QStringLiteral("アン")) + ",ann@phone.jp,4,M");
}

TEST_F(AdminRegistTest, EndAndEscapeGiveTheEndCode)
{
    auto dlg = Open<CAdminRegistDlg>();
    Click(dlg.get(), "endButton");
    EXPECT_EQ(dlg->result(), CAdminRegistDlg::kEnded);
    auto second = Open<CAdminRegistDlg>();
    QTest::keyClick(second.get(), Qt::Key_Escape);
    EXPECT_EQ(second->result(), CAdminRegistDlg::kEnded);
    EXPECT_FALSE(second->isVisible());
}

using AdminMenuTest = AdminScreenTest;

TEST_F(AdminMenuTest, EachButtonEndsTheMenuWithItsScreen)
{
    const std::vector<std::pair<const char*, int>> buttons = {
        {"userRegistButton", ScreenCode::UserRegist}, {"userDeleteButton", ScreenCode::UserDelete},
        {"userChangeButton", ScreenCode::UserSelect}, {"optionButton", ScreenCode::Option},
        {"mailEnvButton", ScreenCode::MailEnv},       {"mailNotifyButton", ScreenCode::MailNotify},
        {"mailErrorButton", ScreenCode::MailError},   {"endButton", ScreenCode::CardWait},
        {"backButton", ScreenCode::CardWait}};
    // A click closes the menu with its result, so each button needs a new dialog; the trace names
    // the button when a check fails.
    for (const auto& [name, code] : buttons) {
        SCOPED_TRACE(name);
        auto dlg = Open<CAdminMenuDlg>();
        Click(dlg.get(), name);
        EXPECT_EQ(dlg->result(), code);
        EXPECT_FALSE(dlg->isVisible());
    }
    auto dlg = Open<CAdminMenuDlg>();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->result(), ScreenCode::CardWait);
}

TEST_F(AdminMenuTest, SimpleModeOnlyAfterYes)
{
    auto dlg = Open<CAdminMenuDlg>();
    // Nothing is queued, so the question is answered No: the menu stays open and kido_mode keeps
    // its value.
    Click(dlg.get(), "useSimpleButton");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Setting("kido_mode"), "detail");

    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Click(dlg.get(), "useSimpleButton");
    EXPECT_EQ(dlg->result(), ScreenCode::SimpleMain);
    EXPECT_EQ(Setting("kido_mode"), "kanryaku");
    // The history covers both clicks: the question refused, the question accepted, then the notice
    // that follows only a Yes.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("簡略版を利用します。よろしいでしょうか？"),
                                                QStringLiteral("簡略版を利用します。よろしいでしょうか？"),
                                                QStringLiteral("簡略版に設定しました。切り替えます。")}));
}

}  // namespace
