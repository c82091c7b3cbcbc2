// The top screen: greeting by the time of day, the new-message state, the settings button rule,
// the ways out with their codes, and the end of the turn when the card holder's card goes.

#include "ui/user/DetailScreenSupport.h"

#include "ui/common/ColorControls.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/TopDlg.h"

#include <QLabel>

#include <memory>

namespace {

// Opens the top screen for a chosen user at a fixed time and checks what it displays and how it
// closes. Each test puts its users, messages, settings or card in place first and then calls
// ShowTop, because the checks look at a screen opened on that state. Labels and buttons are found
// by object name, the way out is read from result(). The settings window_left and window_top link
// one screen to the next: they hold the window's centre, written on leaving and used on opening.
class TopTest : public DetailScreenTest {
protected:
    // The clock goes in between construction and show(), so the greeting follows the given time
    // and not the hour at which the tests run. The caller owns the screen, which closes when the
    // pointer goes out of scope.
    std::unique_ptr<CTopDlg> ShowTop(const std::string& userId = kAnn, LocalClock clock = FixedClock(2024, 4, 1, 12, 0))
    {
        auto screen = std::make_unique<CTopDlg>(userId);
        screen->SetClock(std::move(clock));
        screen->show();
        return screen;
    }

    static QString Greeting(CTopDlg& screen) { return Child<QLabel>(&screen, "greetingLabel")->text(); }
    static CColorStatic* State(CTopDlg& screen) { return Child<CColorStatic>(&screen, "messageStateLabel"); }
};

TEST_F(TopTest, GreetsByTheHourAndMinuteComparedAsText)
{
    // The rows sit on both sides of each limit, 10:00 and 17:00, and at both ends of the day;
    // midnight already counts as morning. In a comparison as text, 9:59 without a leading zero
    // would sort after 10:00, so the first row also guards the padding.
    const struct {
        int hour, minute;
        QString expected;
    } cases[] = {
        {9, 59, QStringLiteral("Ann さん、おはようございます。")},
        {10, 0, QStringLiteral("Ann さん、こんにちは。")},
        {16, 59, QStringLiteral("Ann さん、こんにちは。")},
        {17, 0, QStringLiteral("Ann さん、こんばんは。")},
        {23, 59, QStringLiteral("Ann さん、こんばんは。")},
        {0, 0, QStringLiteral("Ann さん、おはようございます。")},
    };
    for (const auto& c : cases) {
        auto screen = ShowTop(kAnn, FixedClock(2024, 4, 1, c.hour, c.minute));
        EXPECT_EQ(Greeting(*screen), c.expected) << c.hour << ":" << c.minute;
        EXPECT_EQ(screen->windowTitle(), QStringLiteral("QRVミルファ"));
    }
    // A user deleted meanwhile is greeted without a name.
    auto unknown = ShowTop("9999999999999999", FixedClock(2024, 4, 1, 12, 0));
    EXPECT_EQ(Greeting(*unknown), QStringLiteral(" さん、こんにちは。"));
}

TEST_F(TopTest, NewMessagesShowRedOnBlueAndReadOnesDoNot)
{
    // Neither message may count as new for Ann: the first is hers but marked read, the second is
    // unread but addressed to Bob.
    AddMessage(kBob, kAnn, "20240401090000000", "read", true);
    AddMessage(kAnn, kBob, "20240401090000000", "to Bob");
    auto none = ShowTop();
    EXPECT_EQ(State(*none)->text(), QStringLiteral("新着伝言はありません。"));
    // The expected colours come from a fresh CColorStatic, so the test asks for an untouched
    // control and not for particular default colours.
    EXPECT_EQ(State(*none)->TextColor(), CColorStatic().TextColor());
    EXPECT_EQ(State(*none)->BkColor(), CColorStatic().BkColor());

    AddMessage(kBob, kAnn, "20240401100000000", "unread");
    auto some = ShowTop();
    EXPECT_EQ(State(*some)->text(), QStringLiteral("新着伝言があります。"));
    EXPECT_EQ(State(*some)->TextColor(), QColor(255, 0, 0));
    EXPECT_EQ(State(*some)->BkColor(), QColor(0, 0, 255));
}

// Unread messages that could not be looked for, with the store held by another connection, are
// not reported as none.
TEST_F(TopTest, ALockedStoreIsNotReportedAsNoNewMessages)
{
    // The message is stored before the lock is taken. An answer of no new messages would therefore
    // be wrong, not just unproven.
    AddMessage(kBob, kAnn, "20240401100000000", "unread");
    ExclusiveStoreLock lock(StorePath());
    auto screen = ShowTop();
    EXPECT_TRUE(State(*screen)->text().endsWith(QStringLiteral("しばらくしてからもう一度お試しください。")))
        << State(*screen)->text().toStdString();
}

TEST_F(TopTest, SettingsButtonOnlyForAnAdministratorWithSettingDispMain)
{
    m_store->setAdmin(kBob, "Bob", "bob@example.jp", 2);
    PutCard(kBob);
    // Only the first row meets both conditions. The second lacks the administrator, the others
    // lack the exact text "main"; the last one shows that case matters.
    const struct {
        const char* name;
        const char* userId;
        const char* settingDisp;
        bool visible;
    } cases[] = {
        {"administrator, main", kBob, "main", true},
        {"user, main", kAnn, "main", false},
        {"administrator, card wait screen", kBob, "wait", false},
        {"administrator, no setting", kBob, "", false},
        {"administrator, Main", kBob, "Main", false},
    };
    // Set by the visible row, which must stay first: with 0 here, the height check of the hidden
    // rows would compare against a negative number and fail.
    int fullHeight = 0;
    for (const auto& c : cases) {
        m_store->setDefault({{"setting_disp", c.settingDisp}});
        auto screen = ShowTop(c.userId);
        auto* button = Child<QPushButton>(screen.get(), "settingsButton");
        EXPECT_EQ(button->isVisible(), c.visible) << c.name;
        if (c.visible) {
            fullHeight = screen->height();
        } else {
            // Shorter by the button, the same width.
            EXPECT_LE(screen->height(), fullHeight - button->sizeHint().height()) << c.name;
            EXPECT_EQ(screen->width(), screen->sizeHint().width()) << c.name;
        }
    }
}

TEST_F(TopTest, ButtonsEndWithTheirCodesAndKeepTheWindowCentre)
{
    // Ann needs both the administrator entry and the setting, or there would be no visible
    // settings button to click.
    m_store->setAdmin(kAnn, "Ann", "ann@example.jp", 1);
    m_store->setDefault({{"setting_disp", "main"}});
    const struct {
        const char* button;
        int code;
        bool keepsCentre;
    } cases[] = {
        {"writeButton", ScreenCode::MessageWrite, true}, {"readButton", ScreenCode::MessageCheck, true},
        {"checkButton", ScreenCode::SentMessages, true}, {"endButton", ScreenCode::CardWait, true},
        {"backButton", ScreenCode::CardWait, true},      {"settingsButton", ScreenCode::AdminMenu, false},
    };
    for (const auto& c : cases) {
        // Emptied in each round, so that a value found after the click was written by this very
        // button and not by the one before.
        m_store->setDefault({{"window_left", ""}, {"window_top", ""}});
        auto screen = ShowTop();
        ClickButton(screen.get(), c.button);
        EXPECT_FALSE(screen->isVisible()) << c.button;
        EXPECT_EQ(screen->result(), c.code) << c.button;
        EXPECT_EQ(!SettingNow("window_left").empty(), c.keepsCentre) << c.button;
    }
    auto escaped = ShowTop();
    QTest::keyClick(escaped.get(), Qt::Key_Escape);
    EXPECT_EQ(escaped->result(), ScreenCode::CardWait);
    // Return must leave the screen open, which shows that no button is triggered by it as a
    // default.
    auto entered = ShowTop();
    QTest::keyClick(entered.get(), Qt::Key_Return);
    EXPECT_TRUE(entered->isVisible());
}

TEST_F(TopTest, OpensWhereTheLastScreenWasLeft)
{
    m_store->setDefault({{"window_left", "400"}, {"window_top", "300"}});
    auto screen = ShowTop();
    const QRect frame = screen->geometry();
    // QRect::right() is left + width - 1, hence the + 1: left 250 and width 300 give right 549 and
    // the centre (250 + 549 + 1) / 2 = 400. The tolerance of 1 covers the halving of odd sizes.
    EXPECT_NEAR((frame.left() + frame.right() + 1) / 2, 400, 1);
    EXPECT_NEAR((frame.top() + frame.bottom() + 1) / 2, 300, 1);
}

TEST_F(TopTest, TheTurnEndsWhenTheCardGoesIsReplacedOrTheReaderFails)
{
    for (const TurnEnd how : {TurnEnd::CardTakenAway, TurnEnd::AnotherCard, TurnEnd::ReaderError}) {
        SCOPED_TRACE(TurnEndName(how));
        // The round before ended with the card gone, replaced or unreadable, so the holder's card
        // has to be laid down again.
        PutCard(kAnn);
        m_store->setDefault({{"window_left", ""}, {"window_top", ""}});
        auto screen = ShowTop();
        QTest::qWait(300);  // a few ticks with the holder's card: the screen stays
        // Stops the test here if the screen closed too early; otherwise the wait below would
        // succeed without EndTurn having caused anything.
        ASSERT_TRUE(screen->isVisible());
        EndTurn(how);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isVisible(), 2000);
        EXPECT_EQ(screen->result(), ScreenCode::CardWait);
        const QRect frame = screen->geometry();
        EXPECT_EQ(SettingNow("window_left"), std::to_string((frame.left() + frame.right() + 1) / 2));
        EXPECT_EQ(SettingNow("window_top"), std::to_string((frame.top() + frame.bottom() + 1) / 2));
    }
}

}  // namespace
