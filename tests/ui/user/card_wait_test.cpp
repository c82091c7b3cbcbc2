// The card wait screen and the administrator confirmation, offscreen, driven through the simulated
// reader and a real store.

#include "ui/UiTestSupport.h"
#include "ui/user/IdleScreenSupport.h"

#include "mail/MailWorkers.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/AdminConfirmDlg.h"
#include "ui/user/CardWaitDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

namespace {

// Belongs to no saved user, so the screen reports a card that is not a user's and stays open.
constexpr const char* kStranger = "1111222233334444";
const QString kAskForCard = QStringLiteral("ＩＣカードをかざしてください。");

class CardWaitTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        SaveUsers();
        // Ann becomes the administrator while Bob stays a normal user. The tests rely on this
        // difference: either card ends the waiting screen, but Ann's alone passes the
        // confirmation.
        m_store->setAdmin(kAnn, "Ann", "ann@example.jp", 1);
    }

    // A new screen, shown; the store's settings are read as it shows.
    std::unique_ptr<CCardWaitDlg> ShowScreen()
    {
        auto screen = std::make_unique<CCardWaitDlg>();
        screen->show();
        return screen;
    }

    static QLabel* CardLabel(CCardWaitDlg& screen) { return Child<QLabel>(&screen, "cardLabel"); }
};

TEST_F(CardWaitTest, AsksForACardAndActivatesItsWorkersWhileTheReaderIsEmpty)
{
    auto screen = ShowScreen();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("QRVミルファ ～ ユーザ確認画面"));
    EXPECT_EQ(CardLabel(*screen)->text(), QString());  // until the first tick
    EXPECT_FALSE(Child<QLabel>(screen.get(), "statusLabel")->isVisible());
    EXPECT_FALSE(Child<QProgressBar>(screen.get(), "progressBar")->isVisible());
    // The workers get their window at a tick, not at the show, so the pointer is still null here
    // and set once the prompt appears.
    EXPECT_EQ(screen->MailWorkers().ReadNotifier().GetWindow(), nullptr);

    // QTRY_COMPARE keeps handling events while it waits, which is what lets the screen's ticks
    // run.
    QTRY_COMPARE(CardLabel(*screen)->text(), kAskForCard);
    EXPECT_NE(screen->MailWorkers().ReadNotifier().GetWindow(), nullptr);
    EXPECT_NE(screen->MailWorkers().NewMessageNotifier().GetWindow(), nullptr);
    EXPECT_NE(screen->MailWorkers().Receiver().GetWindow(), nullptr);
    EXPECT_TRUE(screen->isVisible());
}

TEST_F(CardWaitTest, ShowsWhatLiesOnTheReaderUntilARegisteredCardEndsTheScreen)
{
    auto screen = ShowScreen();
    FailReader();
    QTRY_COMPARE(CardLabel(*screen)->text(), QStringLiteral("エラーが発生しています。再起動してください"));
    EXPECT_NE(screen->MailWorkers().Receiver().GetWindow(), nullptr);  // a reader error keeps mail going

    // Put on while the error text is still shown, so this also checks that the screen recovers
    // from a reader error by itself.
    PutCard(kStranger);
    QTRY_COMPARE(CardLabel(*screen)->text(), QStringLiteral("ユーザではありません。"));
    EXPECT_TRUE(screen->isVisible());

    PutCard(kBob);
    QTRY_VERIFY(!screen->isVisible());
    EXPECT_EQ(screen->result(), ScreenCode::Top);
    EXPECT_EQ(screen->GetCardText(), kBob);
    // A timer left running could read the card again after the screen has ended.
    EXPECT_FALSE(screen->IsScreenTimerActive());
}

TEST_F(CardWaitTest, EscapeEndsTheProgramWithTheShownText)
{
    auto screen = ShowScreen();
    QTRY_COMPARE(CardLabel(*screen)->text(), kAskForCard);
    QTest::keyClick(screen.get(), Qt::Key_Return);  // Enter never closes
    EXPECT_TRUE(screen->isVisible());
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(screen->result(), ScreenCode::End);
}

TEST_F(CardWaitTest, SettingsLeadThroughTheAdministratorConfirmation)
{
    auto screen = ShowScreen();
    QTRY_COMPARE(CardLabel(*screen)->text(), kAskForCard);
    // Stays false unless the action below ran as far as Bob's card and the confirmation was still
    // open after it.
    bool sawNormalUser = false;
    // Set up before the click, since click() does not return until the confirmation has closed.
    WhenModalShows([&](QWidget* modal) {
        auto* confirm = qobject_cast<CAdminConfirmDlg*>(modal);
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->windowTitle(), QStringLiteral("管理者確認画面"));
        // Both timers of the screen underneath must rest: it would otherwise see Bob's registered
        // card and end with Top while the confirmation is open.
        EXPECT_FALSE(screen->IsScreenTimerActive());
        EXPECT_FALSE(screen->IsCardTimerActive());
        auto* message = Child<QLabel>(confirm, "messageLabel");
        QTRY_COMPARE(message->text(), QStringLiteral("管理者のＩＣカードをかざしてください。"));
        PutCard(kBob);
        QTRY_COMPARE(message->text(), QStringLiteral("管理者ではありません。"));
        sawNormalUser = confirm->isVisible();
        // The administrator's card closes the confirmation, and with it click() below returns.
        PutCard(kAnn);
    });
    Child<QPushButton>(screen.get(), "settingsButton")->click();
    EXPECT_TRUE(sawNormalUser);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(screen->result(), ScreenCode::AdminMenu);
}

// An administrator's card over a store another connection holds: the confirmation says to try
// later (never "管理者ではありません。") and confirms once the store can be read.
TEST_F(CardWaitTest, ConfirmationOverALockedStoreWaitsForTheStore)
{
    PutCard(kAnn);
    // Taken after the card is put on but before the dialog exists, so its first reading of the
    // card already meets the locked store.
    ExclusiveStoreLock lock(StorePath());
    CAdminConfirmDlg confirm;
    confirm.show();
    auto* message = Child<QLabel>(&confirm, "messageLabel");
    // Compares the end of the message alone, so the wording before it may vary. The limit is 15
    // seconds instead of the macro's usual 5.
    QTRY_VERIFY_WITH_TIMEOUT(message->text().endsWith(QStringLiteral("しばらくしてからもう一度お試しください。")),
                             15000);
    EXPECT_TRUE(confirm.isVisible());
    // The card is not put on again: the dialog has to ask the store once more about the same card
    // on a later tick.
    lock.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!confirm.isVisible(), 15000);
    EXPECT_EQ(confirm.result(), CAdminConfirmDlg::kConfirmed);
}

// A registered card over a store another connection holds: the screen says to try later, never
// "ユーザではありません。", and goes on to the top screen once the store can be read.
TEST_F(CardWaitTest, ARegisteredCardOverALockedStoreWaitsForTheStore)
{
    auto screen = ShowScreen();
    // The screen reads its settings and shows its prompt before the lock is taken, so the lock
    // affects the card lookup and not the opening.
    QTRY_COMPARE(CardLabel(*screen)->text(), kAskForCard);
    ExclusiveStoreLock lock(StorePath());
    PutCard(kBob);
    QTRY_VERIFY_WITH_TIMEOUT(
        CardLabel(*screen)->text().endsWith(QStringLiteral("しばらくしてからもう一度お試しください。")), 15000);
    EXPECT_TRUE(screen->isVisible());
    lock.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isVisible(), 15000);
    EXPECT_EQ(screen->result(), ScreenCode::Top);
    EXPECT_EQ(screen->GetCardText(), kBob);
}

TEST_F(CardWaitTest, BackInTheConfirmationReturnsToTheWaitingScreenWithItsTimers)
{
    for (const char* button : {"backButton", "endButton"}) {
        SCOPED_TRACE(button);
        auto screen = ShowScreen();
        // The helper acts on one dialog and then removes itself, so it is set up anew for each
        // button.
        WhenModalShows([&](QWidget* modal) { Child<QPushButton>(modal, button)->click(); });
        Child<QPushButton>(screen.get(), "settingsButton")->click();
        EXPECT_TRUE(screen->isVisible());
        EXPECT_TRUE(screen->IsScreenTimerActive());
        EXPECT_TRUE(screen->IsCardTimerActive());
        // Beyond the flags checked above, this shows that the restarted timers really read the
        // reader again.
        PutCard(kBob);
        QTRY_COMPARE(screen->result(), ScreenCode::Top);
        // Left on the reader, Bob's card would end the next pass's screen before its button could
        // be tried.
        RemoveCard();
    }
}

TEST_F(CardWaitTest, SettingDispMainHidesTheSettingsButtonAndShortensTheWindow)
{
    // Measured on a temporary screen before setting_disp is written; the screen is gone when this
    // statement ends.
    const int fullHeight = ShowScreen()->height();
    struct Case {
        const char* value;
        bool buttonShown;
    };
    // The value "main" alone hides the button; another value or an empty one leaves the screen as
    // it was.
    for (const Case& c : {Case{"main", false}, Case{"sub", true}, Case{"", true}}) {
        SCOPED_TRACE(c.value);
        m_store->setDefault({{"setting_disp", c.value}});
        auto screen = ShowScreen();
        EXPECT_EQ(Child<QPushButton>(screen.get(), "settingsButton")->isVisible(), c.buttonShown);
        if (c.buttonShown) {
            EXPECT_EQ(screen->height(), fullHeight);
        } else {
            // The window must become shorter, but by how much is left open, so a change of layout
            // does not break the test.
            EXPECT_LT(screen->height(), fullHeight);
        }
    }
}

TEST_F(CardWaitTest, KidoTypeMinimamStartsMinimised)
{
    for (const auto& [value, minimised] : {std::pair{"minimam", true}, std::pair{"normal", false}}) {
        SCOPED_TRACE(value);
        // The centre is emptied in each pass, so the empty value expected below shows that
        // starting stored nothing.
        m_store->setDefault({{"kido_type", value}, {"window_left", ""}, {"window_top", ""}});
        auto screen = ShowScreen();
        EXPECT_EQ(screen->isMinimized(), minimised);
        QTRY_COMPARE(CardLabel(*screen)->text(), kAskForCard);  // it watches the reader either way
        EXPECT_EQ(SettingNow("window_left"), "");              // starting minimised stores nothing
    }
}

TEST_F(CardWaitTest, TheCentreIsRestoredAndStoredOnlyInTheNormalState)
{
    m_store->setDefault({{"window_left", "500"}, {"window_top", "400"}});
    auto screen = ShowScreen();
    const QRect shown = screen->geometry();
    // One pixel of tolerance, because QRect::center() rounds differently from left + width / 2:
    // for a window 200 wide at 0 it gives 99, not 100.
    EXPECT_NEAR(shown.center().x(), 500, 1);
    EXPECT_NEAR(shown.center().y(), 400, 1);

    // Minimising stores the centre of the normal window.
    m_store->setDefault({{"window_left", ""}, {"window_top", ""}});
    // The settings were emptied just before, so the values read next can come only from this step.
    // They must be the normal window's centre, not that of the minimised one.
    screen->showMinimized();
    EXPECT_NEAR(std::stoi(SettingNow("window_left")), 500, 1);
    EXPECT_NEAR(std::stoi(SettingNow("window_top")), 400, 1);

    // Leaving while minimised stores nothing.
    m_store->setDefault({{"window_left", ""}, {"window_top", ""}});
    // The screen is still minimised when the card ends it, so window_left has to stay empty.
    PutCard(kBob);
    QTRY_COMPARE(screen->result(), ScreenCode::Top);
    EXPECT_EQ(SettingNow("window_left"), "");

    // Leaving in the normal state, and closing, store it.
    for (bool byCard : {true, false}) {
        SCOPED_TRACE(byCard ? "card" : "escape");
        m_store->setDefault({{"window_left", ""}, {"window_top", ""}});
        // Bob's card still lies on the reader from the step before and would end the new screen
        // before it is moved.
        RemoveCard();
        auto normal = ShowScreen();
        // Moves away from where the screen opened, so the stored centre has to reflect the place
        // at the end, not the one at the start.
        normal->move(100, 120);
        if (byCard) {
            PutCard(kBob);
            QTRY_COMPARE(normal->result(), ScreenCode::Top);
        } else {
            // No waiting here: the key press closes the screen before keyClick returns.
            QTest::keyClick(normal.get(), Qt::Key_Escape);
        }
        const QRect at = normal->geometry();
        // Same rounding as the stored value, so it is compared exactly: a window 301 wide at left
        // 100 gives 100 + 150 = 250.
        EXPECT_EQ(SettingNow("window_left"), std::to_string(at.left() + at.width() / 2));
        EXPECT_EQ(SettingNow("window_top"), std::to_string(at.top() + at.height() / 2));
    }
}

}  // namespace
