#pragma once
// What the PC/SC reader thread knows of each reader, and the rules by which a status change turns
// into a reading. Kept apart from the PC/SC calls so that the rules can be checked case by case.
//
// A card is read (connect, GET DATA, disconnect) only when a reader turns PRESENT or when its
// event counter (the high word of dwEventState, counting insertions and removals) moved while it
// was PRESENT: that is how a fast swap of two cards shows. Other changes, such as the INUSE flag
// that our own connect sets, are not a new card.

#include "card/CardBackend.h"

#include <winscard.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using CardIdm = std::array<std::uint8_t, 8>;

struct PcscSlot {
    std::string reader;
    // The reader's state as last seen (without SCARD_STATE_CHANGED), given back to the next wait.
    DWORD knownState = SCARD_STATE_UNAWARE;
    // The FeliCa card lying on the reader, once it answered GET DATA.
    std::optional<CardIdm> idm;
};

// True for the ATR a PC/SC reader builds for a contactless storage card whose standard byte says
// FeliCa (0x11): 3B 8F 80 01 80 4F 0C A0 00 00 03 06 11 ...
[[nodiscard]] bool IsFeliCaAtr(const unsigned char* atr, std::size_t length);

// The IDm in an answer to GET DATA FF CA 00 00 00: at least 8 data bytes and the status 90 00;
// nullopt for anything else.
[[nodiscard]] std::optional<CardIdm> IdmFromGetData(const unsigned char* answer, std::size_t length);

// Reads the IDm of the card on the slot's reader; nullopt when the card did not answer.
using ReadIdmFunction = std::function<std::optional<CardIdm>()>;

// Takes in one reader's status change (its dwEventState and ATR); calls readIdm only when a new
// card may lie on the reader. An empty reader or another kind of card clears the id; a FeliCa card
// that fails to answer keeps the id read while it was present (a failed read is no removal), and
// has none when the reader was empty before.
void ApplyReaderEvent(PcscSlot& slot, DWORD eventState, const unsigned char* atr, std::size_t atrLength,
                      const ReadIdmFunction& readIdm);

// The reading of all readers together: the first card found, an empty reader, or an error when
// there is no reader at all.
[[nodiscard]] CardPoll SlotsReading(const std::vector<PcscSlot>& slots);
