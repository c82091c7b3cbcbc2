// The rules by which the PC/SC reader thread turns a reader's status change into a reading: when a
// card is read at all, which ATR counts as FeliCa, which GET DATA answer gives an IDm, and what a
// failed read leaves.

#include "card/PcscSlot_p.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Feeds made-up reader states, ATRs and card answers to the functions behind the PC/SC reader
// thread, with no service or reader involved. ApplyReaderEvent compares a new state with the one
// kept in a PcscSlot, decides whether to call the read function, and updates the slot's id and
// state. IsFeliCaAtr and IdmFromGetData judge the raw bytes, and SlotsReading reduces all slots to
// the one reading that is reported.
const std::vector<unsigned char> kFeliCa = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                            0x03, 0x06, 0x11, 0x00, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x42};
const std::vector<unsigned char> kMifare = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                            0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
constexpr CardIdm kOld = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr CardIdm kNew = {2, 2, 2, 2, 2, 2, 2, 2};

// PC/SC keeps a count of card events in the upper 16 bits of a reader's state, with the flags
// below. Counter(3) is 0x00030000.
constexpr DWORD Counter(DWORD n) { return n << 16; }
constexpr DWORD kEmpty = SCARD_STATE_EMPTY;
constexpr DWORD kPresent = SCARD_STATE_PRESENT;
constexpr DWORD kInUse = SCARD_STATE_PRESENT | SCARD_STATE_INUSE;

// What the read function handed to ApplyReaderEvent does when called: give kNew, or give nothing.
enum class Read { Answers, Fails };

struct EventCase {
    const char* name;
    DWORD known;                       // the state the thread knew
    std::optional<CardIdm> knownIdm;   // and the card it had read
    DWORD event;                       // the state reported now (with CHANGED)
    std::vector<unsigned char> atr;
    Read read;
    // Kept apart from expectIdm because the id alone cannot tell a skipped read from a failed one:
    // both can leave kOld in place.
    bool expectRead;
    std::optional<CardIdm> expectIdm;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }
};

class ReaderEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(ReaderEventTest, ReadsOnlyANewCard)
{
    const EventCase& c = GetParam();
    PcscSlot slot{"reader", c.known, c.knownIdm};
    int reads = 0;
    // CHANGED is added here as the service would report it. The lambda stands in for the exchange
    // with the card and counts its calls, since each needless read would be a needless connection.
    ApplyReaderEvent(slot, c.event | SCARD_STATE_CHANGED, c.atr.data(), c.atr.size(), [&]() -> std::optional<CardIdm> {
        ++reads;
        return c.read == Read::Answers ? std::optional<CardIdm>(kNew) : std::nullopt;
    });
    EXPECT_EQ(reads, c.expectRead ? 1 : 0);
    EXPECT_EQ(slot.idm, c.expectIdm);
    EXPECT_EQ(slot.knownState, c.event) << "the state is kept for the next wait, without CHANGED";
}

// The event count settles most cases. From 3 to 5 with a card present both times means one removal
// and one insertion, so the card is read again. With the count still 3 and only INUSE added, it is
// the same card and kOld stays. A failed read keeps kOld if a card was known before, but leaves no
// id if the slot was empty.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReaderEventTest,
    ::testing::Values(
        // name, known, knownIdm, event, atr, read, expectRead, expectIdm
        EventCase{"FirstLook", SCARD_STATE_UNAWARE, {}, Counter(1) | kPresent, kFeliCa, Read::Answers, true, kNew},
        EventCase{"Laid", Counter(2) | kEmpty, {}, Counter(3) | kPresent, kFeliCa, Read::Answers, true, kNew},
        EventCase{"Removed", Counter(3) | kPresent, kOld, Counter(4) | kEmpty, {}, Read::Answers, false, {}},
        EventCase{"ReaderGone", Counter(3) | kPresent, kOld, SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE, {},
                  Read::Answers, false, {}},
        EventCase{"OwnConnectSetsInUse", Counter(3) | kPresent, kOld, Counter(3) | kInUse, kFeliCa, Read::Answers,
                  false, kOld},
        EventCase{"FastSwap", Counter(3) | kPresent, kOld, Counter(5) | kPresent, kFeliCa, Read::Answers, true, kNew},
        EventCase{"SwapToOtherKind", Counter(3) | kPresent, kOld, Counter(5) | kPresent, kMifare, Read::Answers,
                  false, {}},
        EventCase{"OtherKindLaid", Counter(2) | kEmpty, {}, Counter(3) | kPresent, kMifare, Read::Answers, false, {}},
        EventCase{"FailedReadOfCardStillThere", Counter(3) | kPresent, kOld, Counter(5) | kPresent, kFeliCa,
                  Read::Fails, true, kOld},
        EventCase{"FailedReadOfCardJustLaid", Counter(2) | kEmpty, {}, Counter(3) | kPresent, kFeliCa, Read::Fails,
                  true, {}}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST(FeliCaAtrTest, OnlyTheFeliCaStandardByteCounts)
{
    EXPECT_TRUE(IsFeliCaAtr(kFeliCa.data(), kFeliCa.size()));
    EXPECT_FALSE(IsFeliCaAtr(kMifare.data(), kMifare.size()));
    // The two ATRs above first differ at index 12, 0x11 against 0x03. Twelve bytes end at index
    // 11, so the length must be checked before that byte is read.
    EXPECT_FALSE(IsFeliCaAtr(kFeliCa.data(), 12)) << "cut before the standard byte";
    const std::vector<unsigned char> contactCard = {0x3B, 0x8F, 0x80, 0x01, 0x11};
    EXPECT_FALSE(IsFeliCaAtr(contactCard.data(), contactCard.size()));
    EXPECT_FALSE(IsFeliCaAtr(nullptr, 0));
}

TEST(GetDataAnswerTest, NeedsEightBytesAndStatus9000)
{
    const std::vector<unsigned char> idm = {0x01, 0x2E, 0x45, 0, 0, 0, 0, 0x0A, 0x90, 0x00};
    EXPECT_EQ(IdmFromGetData(idm.data(), idm.size()), (CardIdm{0x01, 0x2E, 0x45, 0, 0, 0, 0, 0x0A}));
    // Ten data bytes before the status: the first eight are taken and 9 and 10 are dropped.
    const std::vector<unsigned char> longer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x90, 0x00};
    EXPECT_EQ(IdmFromGetData(longer.data(), longer.size()), (CardIdm{1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<unsigned char> shortUid = {1, 2, 3, 4, 0x90, 0x00};
    EXPECT_EQ(IdmFromGetData(shortUid.data(), shortUid.size()), std::nullopt);
    // Eight usable bytes are present, but the status is 6A81, so they must not pass for an id.
    const std::vector<unsigned char> refused = {1, 2, 3, 4, 5, 6, 7, 8, 0x6A, 0x81};
    EXPECT_EQ(IdmFromGetData(refused.data(), refused.size()), std::nullopt);
    EXPECT_EQ(IdmFromGetData(nullptr, 0), std::nullopt);
}

TEST(SlotsReadingTest, FirstCardWinsAndNoReaderIsAnError)
{
    // No slots at all means no reader, which has to differ from a reader with no card on it.
    EXPECT_EQ(SlotsReading({}).state, CardPollState::Error);
    // Slots b and c both hold an id. The order in the list decides, so b's kNew is reported.
    std::vector<PcscSlot> slots = {{"a", kEmpty, {}}, {"b", kPresent, kNew}, {"c", kPresent, kOld}};
    const CardPoll poll = SlotsReading(slots);
    EXPECT_EQ(poll.state, CardPollState::Card);
    EXPECT_EQ(poll.idm, kNew);
    // Both slots keep their PRESENT state and lose only the id. The result is NoCard, so a card
    // that could not be read counts as none.
    slots[1].idm.reset();
    slots[2].idm.reset();
    EXPECT_EQ(SlotsReading(slots).state, CardPollState::NoCard);
}

}  // namespace
