// A card laid on a real PC/SC reader (pcscd with vpcd, tests/peers/PcscPeer.h) reaches the screens
// through the reader thread's announcement: every screen's timers are first set an hour apart, so
// whatever a screen does afterwards, no tick of its own made it do it. Screens whose timers were
// stopped stay as they are.

#include "ui/UiTestSupport.h"
#include "ui/user/IdleScreenSupport.h"

#include "card/PcscCardBackend.h"
#include "peers/PcscPeer.h"
#include "ui/common/CardWake.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/TopDlg.h"

#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <memory>

namespace {

// The IDms of the fixture's users Ann (administrator) and Bob.
constexpr std::array<std::uint8_t, 8> kAnnIdm = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr std::array<std::uint8_t, 8> kBobIdm = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// pcscd polls its readers about every 400 ms; connecting and reading the card adds a little.
constexpr int kReachesScreenMs = 10000;

// Sets the screen's card timer and screen timer an hour apart (they keep running).
void StopTicks(QWidget* screen)
{
    for (const char* name : {"cardTimer", "screenTimer"}) {
        Child<QTimer>(screen, name)->setInterval(std::chrono::hours(1));
    }
}

class CardWakeTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        SaveUsers();
        m_store->setAdmin(kAnn, "Ann", "ann@example.jp", 1);
        ASSERT_TRUE(m_pcscd.Start()) << m_pcscd.GetError();
        m_pcscReader = std::make_unique<CFeliCaReader>(std::make_unique<CPcscCardBackend>());
        ASSERT_TRUE(m_pcscReader->OpenCardLibrary());
        SetApplicationCardReader(m_pcscReader.get());
        m_wake = std::make_unique<CCardWake>(*m_pcscReader);
    }

    void TearDown() override
    {
        m_wake.reset();
        SetApplicationCardReader(nullptr);
        m_pcscReader.reset();
        ScreenTest::TearDown();
    }

    // A card wait screen that has shown its first reading, its ticks then stopped.
    std::unique_ptr<CCardWaitDlg> WaitingScreen()
    {
        auto screen = std::make_unique<CCardWaitDlg>();
        screen->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Child<QLabel>(screen.get(), "cardLabel")->text().isEmpty(); }));
        StopTicks(screen.get());
        return screen;
    }

    CPcscPeer m_pcscd;
    std::unique_ptr<CFeliCaReader> m_pcscReader;
    std::unique_ptr<CCardWake> m_wake;
};

TEST_F(CardWakeTest, ALaidCardEndsTheWaitingScreenAndItsRemovalEndsTheTopScreen)
{
    auto screen = WaitingScreen();
    CVirtualCard card(FeliCaAtr(), kBobIdm);
    ASSERT_TRUE(card.Lay(m_pcscd.SlotPort(0)));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isVisible(), kReachesScreenMs);
    EXPECT_EQ(screen->result(), ScreenCode::Top);
    EXPECT_EQ(screen->GetCardText(), kBob);

    CTopDlg top(kBob);
    top.show();
    StopTicks(&top);
    card.Remove();
    QTRY_VERIFY_WITH_TIMEOUT(!top.isVisible(), kReachesScreenMs);
    EXPECT_EQ(top.result(), ScreenCode::CardWait);
}

TEST_F(CardWakeTest, OnlyTheConfirmationAnswersWhileTheWaitingScreenHasStoppedItsTimers)
{
    auto screen = WaitingScreen();
    bool waitingScreenStayed = false;
    WhenModalShows([&](QWidget* confirm) {
        StopTicks(confirm);
        auto* message = Child<QLabel>(confirm, "messageLabel");
        CVirtualCard bob(FeliCaAtr(), kBobIdm);
        ASSERT_TRUE(bob.Lay(m_pcscd.SlotPort(0)));
        QTRY_COMPARE_WITH_TIMEOUT(message->text(), QStringLiteral("管理者ではありません。"), kReachesScreenMs);
        waitingScreenStayed = screen->isVisible() && confirm->isVisible();
        bob.Remove();
        CVirtualCard ann(FeliCaAtr(), kAnnIdm);
        ASSERT_TRUE(ann.Lay(m_pcscd.SlotPort(0)));
        QTRY_VERIFY_WITH_TIMEOUT(!confirm->isVisible(), kReachesScreenMs);
    });
    Child<QPushButton>(screen.get(), "settingsButton")->click();
    EXPECT_TRUE(waitingScreenStayed);
    EXPECT_EQ(screen->result(), ScreenCode::AdminMenu);
}

}  // namespace
