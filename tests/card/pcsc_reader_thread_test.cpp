// The PC/SC backend against a real pcscd with Debian's vpcd virtual reader and virtual cards of
// ours (tests/peers/PcscPeer.h): cards laid, removed, swapped; cards that are no FeliCa card or do
// not answer GET DATA; the service going away and coming back; the open failures.
//
// pcscd finds a card at its next poll of the reader (about every 400 ms), so every wait here is a
// wait for a reading with a time limit.

#include "CardTestSupport.h"

#include "card/PcscCardBackend.h"
#include "peers/PcscPeer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace std::chrono_literals;

class PcscReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pcscd.Start()) << m_pcscd.GetError();
        ASSERT_TRUE(m_card.reader.OpenCardLibrary()) << (m_card.texts.empty() ? "" : m_card.texts[0]);
        ASSERT_EQ(m_card.reader.PollCard(), "no");
    }

    CPcscPeer m_pcscd;
    CountingReader m_card{std::make_unique<CPcscCardBackend>()};
};

TEST_F(PcscReaderTest, ReadsALaidCardUntilItIsRemovedAndBeepsWhenLaidAgain)
{
    CVirtualCard card(FeliCaAtr(), kIdmA);
    ASSERT_TRUE(card.Lay(m_pcscd.SlotPort(0)));
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText) << "leading zeros kept";
    EXPECT_EQ(m_card.beeps, 1);

    card.Remove();
    EXPECT_EQ(m_card.WaitForReading("no"), "no");
    ASSERT_TRUE(card.Lay(m_pcscd.SlotPort(0)));
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    EXPECT_EQ(m_card.beeps, 2);
    EXPECT_EQ(m_card.reader.PollCard(), kIdmAText);
    EXPECT_EQ(card.GetDataRequests(), 2) << "one GET DATA per card laid, none while it lies";
    EXPECT_TRUE(m_card.texts.empty());
}

TEST_F(PcscReaderTest, FastSwapBetweenTwoPollsReadsTheSecondCard)
{
    CVirtualCard first(FeliCaAtr(), kIdmA);
    CVirtualCard second(FeliCaAtr(), kIdmB);
    ASSERT_TRUE(first.Lay(m_pcscd.SlotPort(0)));
    ASSERT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);

    first.Remove();
    ASSERT_TRUE(second.Lay(m_pcscd.SlotPort(0)));
    EXPECT_EQ(m_card.WaitForReading(kIdmBText), kIdmBText);
    EXPECT_EQ(m_card.beeps, 2);
}

struct OtherCardCase {
    const char* name;
    std::vector<std::uint8_t> atr;
    GetDataAnswer answer;
    bool asked;  // whether GET DATA is sent at all

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const OtherCardCase& c, std::ostream* out) { *out << c.name; }
};

class PcscOtherCardTest : public PcscReaderTest, public ::testing::WithParamInterface<OtherCardCase> {};

// The other card lies in slot 0, which wins over slot 1 when it has an id. Once pcscd has taken it
// in, a FeliCa card laid in slot 1 comes through in the same or a later wake of the reader thread
// (each wake sees every reader's state), so the reading of slot 1 shows that slot 0's card has been
// judged.
TEST_P(PcscOtherCardTest, ReadsNo)
{
    const OtherCardCase& c = GetParam();
    CVirtualCard other(c.atr, kIdmB, c.answer);
    ASSERT_TRUE(other.Lay(m_pcscd.SlotPort(0)));
    ASSERT_TRUE(other.WaitUntilPcscdHasCard(10s));

    CVirtualCard feliCa(FeliCaAtr(), kIdmA);
    ASSERT_TRUE(feliCa.Lay(m_pcscd.SlotPort(1)));
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    feliCa.Remove();
    EXPECT_EQ(m_card.WaitForReading("no"), "no");
    EXPECT_EQ(m_card.beeps, 1);
    EXPECT_EQ(other.GetDataRequests() > 0, c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PcscOtherCardTest,
    ::testing::Values(OtherCardCase{"Mifare", MifareAtr(), GetDataAnswer::Idm, false},
                      OtherCardCase{"FeliCaRefusingGetData", FeliCaAtr(), GetDataAnswer::Error, true}),
    [](const ::testing::TestParamInfo<OtherCardCase>& info) { return std::string(info.param.name); });

TEST_F(PcscReaderTest, ReadsErrWhilePcscdIsGoneAndRecoversWhenItIsBack)
{
    CVirtualCard card(FeliCaAtr(), kIdmA);
    ASSERT_TRUE(card.Lay(m_pcscd.SlotPort(0)));
    ASSERT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);

    m_pcscd.Stop();
    EXPECT_EQ(m_card.WaitForReading("err"), "err");
    card.Remove();

    ASSERT_TRUE(m_pcscd.Start()) << m_pcscd.GetError();
    EXPECT_EQ(m_card.WaitForReading("no"), "no");
    ASSERT_TRUE(card.Lay(m_pcscd.SlotPort(0)));
    EXPECT_EQ(m_card.WaitForReading(kIdmAText), kIdmAText);
    EXPECT_EQ(m_card.beeps, 2);
    EXPECT_TRUE(m_card.texts.empty());
}

TEST(PcscOpenTest, NoServiceAndNoReaderShowTheirTexts)
{
    CPcscPeer pcscd;
    ASSERT_TRUE(pcscd.Start(false)) << pcscd.GetError();
    {
        CountingReader noReader(std::make_unique<CPcscCardBackend>());
        EXPECT_FALSE(noReader.reader.OpenCardLibrary());
        EXPECT_EQ(noReader.texts, std::vector<std::string>{"FeRiCaドライバのオープンに失敗しました。"});
        EXPECT_EQ(noReader.reader.PollCard(), "err");
    }
    pcscd.Stop();
    CountingReader noService(std::make_unique<CPcscCardBackend>());
    EXPECT_FALSE(noService.reader.OpenCardLibrary());
    EXPECT_EQ(noService.texts, std::vector<std::string>{"FeRiCaのドライバが見つかりません。"});
}

}  // namespace
