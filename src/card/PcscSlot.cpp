/*
 * Decides from PC/SC state words, ATR bytes and GET DATA answers which card, if any, lies on each
 * reader. ApplyReaderEvent updates one slot per event and calls back for the id only when needed;
 * SlotsReading then reduces the slots to one poll result, in which the earliest slot with an id
 * wins.
 */
#include "card/PcscSlot_p.h"

#include <algorithm>

namespace {

// A PC/SC storage card's ATR; the standard byte follows the registered id of PC/SC.
constexpr std::array<unsigned char, 12> kStorageCardAtrPrefix = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F,
                                                                 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
constexpr unsigned char kStandardFeliCa = 0x11;

DWORD EventCounter(DWORD state) { return (state >> 16) & 0xFFFF; }

bool MayHoldNewCard(DWORD knownState, DWORD eventState)
{
    if (!(eventState & SCARD_STATE_PRESENT)) {
        return false;
    }
    // Known 0x00030020 and event 0x00050020 are both PRESENT, but the counter went from 3 to 5, so
    // the card may have been swapped.
    return !(knownState & SCARD_STATE_PRESENT) || EventCounter(knownState) != EventCounter(eventState);
}

}  // namespace

bool IsFeliCaAtr(const unsigned char* atr, std::size_t length)
{
    // The length test comes first, so at least 13 bytes exist before byte 12 is read.
    return length > kStorageCardAtrPrefix.size() &&
           std::equal(kStorageCardAtrPrefix.begin(), kStorageCardAtrPrefix.end(), atr) &&
           atr[kStorageCardAtrPrefix.size()] == kStandardFeliCa;
}

std::optional<CardIdm> IdmFromGetData(const unsigned char* answer, std::size_t length)
{
    CardIdm idm{};
    // Ten bytes is the minimum; testing that first keeps length - 2 from wrapping below zero.
    if (length < idm.size() + 2 || answer[length - 2] != 0x90 || answer[length - 1] != 0x00) {
        return std::nullopt;
    }
    std::copy_n(answer, idm.size(), idm.begin());
    return idm;
}

void ApplyReaderEvent(PcscSlot& slot, DWORD eventState, const unsigned char* atr, std::size_t atrLength,
                      const ReadIdmFunction& readIdm)
{
    eventState &= ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    if (!(eventState & SCARD_STATE_PRESENT)) {
        slot.idm.reset();
    } else if (MayHoldNewCard(slot.knownState, eventState)) {
        // Taken before knownState is overwritten below; it decides whether a failed read keeps the
        // old id.
        const bool wasPresent = slot.knownState & SCARD_STATE_PRESENT;
        if (!IsFeliCaAtr(atr, atrLength)) {
            slot.idm.reset();
        } else if (std::optional<CardIdm> idm = readIdm()) {
            slot.idm = idm;
        } else if (!wasPresent) {
            slot.idm.reset();
        }
    }
    slot.knownState = eventState;
}

CardPoll SlotsReading(const std::vector<PcscSlot>& slots)
{
    CardPoll poll;
    if (slots.empty()) {
        poll.state = CardPollState::Error;
        return poll;
    }
    poll.state = CardPollState::NoCard;
    for (const PcscSlot& slot : slots) {
        if (slot.idm) {
            poll.state = CardPollState::Card;
            poll.idm = *slot.idm;
            break;
        }
    }
    return poll;
}
