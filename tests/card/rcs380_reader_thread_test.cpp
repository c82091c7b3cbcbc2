// The RC-S380 backend's thread over the simulated reader, read through CFeliCaReader as the
// screens read it: a card laid, taken away, swapped; the reader unplugged and plugged in again,
// answering nonsense, or held by another program; the start-up failures; and closing.

#include "CardTestSupport.h"

#include "card/Rcs380CardBackend.h"
#include "card/SimulatedRcs380.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace std::chrono_literals;
using Fault = CSimulatedRcs380::Fault;

// Opens the RC-S380 backend on a simulated device and lets its thread run while the tests lay
// cards, pull the plug or inject faults. The thread picks up each change in its own time, so the
// tests mostly wait for a reading through WaitForReading instead of polling once. CSimulatedRcs380
// also shows the device's side: how often it was opened, whether its RF field is on and whether it
// is claimed. The start-up failures use a separate fixture, as there the open itself must fail.
class Rcs380ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_card.reader.OpenCardLibrary()) << (m_card.texts.empty() ? "" : m_card.texts[0]);
        ASSERT_EQ(m_card.WaitForReading("no"), "no");
    }

    // Must come before m_card, whose backend is connected to it. The backend is then destroyed
    // first, while the device still exists.
    CSimulatedRcs380 m_reader;
    CountingReader m_card{std::make_unique<CRcs380CardBackend>(m_reader.Connect())};
};

TEST_F(Rcs380ReaderTest, ReadsACardLaidRemovedLaidAgainAndSwapped)
{
    m_reader.LayCard(kIdmA);
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    EXPECT_EQ(m_card.beeps, 1);

    m_reader.RemoveCard();
    EXPECT_EQ(m_card.WaitForReading("no"), "no");
    m_reader.LayCard(kIdmA);
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    EXPECT_EQ(m_card.beeps, 2);

    // Laid over the first card with no RemoveCard between. The third beep comes from the changed
    // id alone.
    m_reader.LayCard(kIdmB);
    EXPECT_EQ(m_card.WaitForReading(kIdmBText), kIdmBText) << "swapped with no empty poll between";
    EXPECT_EQ(m_card.beeps, 3);
    EXPECT_TRUE(m_card.texts.empty());
}

TEST_F(Rcs380ReaderTest, UnpluggedReadsErrAndPluggedInAgainReadsOn)
{
    m_reader.LayCard(kIdmA);
    ASSERT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);

    m_reader.Unplug();
    EXPECT_EQ(m_card.WaitForReading("err"), "err");
    m_reader.Plug();
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    // One open from SetUp and one after the plug went back in. The card was never taken off, so
    // its id returns without a new LayCard.
    EXPECT_EQ(m_reader.Opens(), 2);
    EXPECT_TRUE(m_reader.RfOn()) << "set up again after the reopen";
}

TEST_F(Rcs380ReaderTest, UnpluggedInTheMiddleOfAPollReadsErr)
{
    // The fault strikes after a command was written, so the thread loses the device while waiting
    // for the answer, not at the start of a poll.
    m_reader.InjectFaults({Fault::UnplugAfterWrite});
    EXPECT_EQ(m_card.WaitForReading("err"), "err");
    // Laid while the device is still unplugged, so the card is already there at the first poll
    // after the reopen.
    m_reader.LayCard(kIdmA);
    m_reader.Plug();
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
}

TEST_F(Rcs380ReaderTest, AReaderAnsweringNonsenseTwiceIsOpenedAgain)
{
    m_reader.LayCard(kIdmA);
    ASSERT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);

    // Two bad answers in a row, of different kinds. The thread is expected to give the device up
    // and open it anew.
    m_reader.InjectFaults({Fault::BadChecksum, Fault::ErrorFrame});
    // The reading is the same before and after, so it cannot show when the reopen happens. The
    // count of opens is watched instead, for at most 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_reader.Opens() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(m_reader.Opens(), 2);
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    // A poll that gave "no" or "err" would have emptied the last card id, and the next reading of
    // the card would have beeped again.
    EXPECT_EQ(m_card.beeps, 1) << "the card never read as gone";
}

TEST_F(Rcs380ReaderTest, HeldByAnotherProgramWhenPluggedInReadsErrUntilReleased)
{
    m_reader.Unplug();
    ASSERT_EQ(m_card.WaitForReading("err"), "err");
    // Set before Plug, or the thread could open the device in the moment between the two calls.
    m_reader.RefuseOpens(Rcs380OpenResult::Busy);
    m_reader.Plug();
    // The reading is "err" already, so there is no change to wait for. The pause gives the thread
    // time to notice the plug before the reading is checked again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_card.reader.PollCard(), "err");

    m_reader.RefuseOpens(Rcs380OpenResult::Ok);
    EXPECT_EQ(m_card.WaitForReading("no"), "no") << "found again by the retry every second";
}

TEST_F(Rcs380ReaderTest, CloseSwitchesTheRfOffAndReleasesTheReader)
{
    // The checks follow without any wait, so closing must have finished with the device by the
    // time it returns.
    m_card.reader.CloseCardLibrary();
    EXPECT_FALSE(m_reader.RfOn());
    EXPECT_FALSE(m_reader.Claimed());
    EXPECT_EQ(m_card.reader.PollCard(), "err");
    EXPECT_TRUE(m_card.texts.empty());
}

TEST_F(Rcs380ReaderTest, CloseWhileTheReaderIsAwayEndsAtOnce)
{
    m_reader.Unplug();
    ASSERT_EQ(m_card.WaitForReading("err"), "err");
    const auto start = std::chrono::steady_clock::now();
    m_card.reader.CloseCardLibrary();
    // With retries a second apart, a close that sat out the wait could take about 1000 ms. The 500
    // ms limit tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the wait for the reader is cut short";
    EXPECT_TRUE(m_card.texts.empty());
}

struct OpenFailureCase {
    const char* name;
    bool plugged;
    // What the device answers when it is opened. Ok means no refusal, so the failure then comes
    // from plugged or faults.
    Rcs380OpenResult refusal;
    std::vector<Fault> faults;
    const char* text;

    friend void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }
};

class Rcs380OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(Rcs380OpenFailureTest, ShowsWhyAndReadsErr)
{
    const OpenFailureCase& c = GetParam();
    CSimulatedRcs380 device;
    if (!c.plugged) {
        device.Unplug();
    }
    // Refusal and faults are set before the backend is opened, because the open is the step under
    // test.
    device.RefuseOpens(c.refusal);
    for (const Fault fault : c.faults) {
        device.InjectFaults({fault});
    }
    CountingReader card(std::make_unique<CRcs380CardBackend>(device.Connect()));
    EXPECT_FALSE(card.reader.OpenCardLibrary());
    EXPECT_EQ(card.texts, std::vector<std::string>{c.text});
    EXPECT_EQ(card.reader.PollCard(), "err");
    // A failed open must not keep the device claimed, even in the silent case, where the device
    // was opened before it failed to answer.
    EXPECT_FALSE(device.Claimed());
}

// An absent reader and a silent one show the same text. The silent one accepts the open but leaves
// two exchanges unanswered, so its set-up fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, Rcs380OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"no reader", false, Rcs380OpenResult::Ok, {}, "FeRiCaドライバのオープンに失敗しました。"},
        OpenFailureCase{"held by another program", true, Rcs380OpenResult::Busy, {}, "FeRiCaリーダーは他のプログラムが使用中です。"},
        OpenFailureCase{"no permission", true, Rcs380OpenResult::NoAccess, {}, "FeRiCaリーダーを開く権限がありません。"},
        OpenFailureCase{"no USB library", true, Rcs380OpenResult::InitFailed, {}, "FeRiCaドライバの初期化に失敗しました。"},
        OpenFailureCase{"silent reader", true, Rcs380OpenResult::Ok, {Fault::Silence, Fault::Silence},
                        "FeRiCaドライバのオープンに失敗しました。"}));

}  // namespace
