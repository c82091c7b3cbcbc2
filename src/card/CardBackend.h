#pragma once
// ICardBackend: one kind of card reader access under CFeliCaReader - PC/SC (pcsc-lite) for CCID
// readers, the RC-S380 over USB, or the simulated reader that memora-card drives. A backend opens once at start-up,
// answers polls with the latest state without blocking the window thread, and closes at shut-down.

#include <array>
#include <cstdint>

enum class CardOpenResult {
    Ok,
    NotFound,    // the card service itself is missing (no PC/SC daemon)
    InitFailed,  // the service is there but refused to start a session
    OpenFailed,  // no reader is attached
    NoAccess,    // the reader is attached but this user may not open it
    InUse,       // another program holds the reader
};

enum class CardPollState {
    Card,     // a FeliCa card lies on the reader; the poll's idm holds its IDm
    NoCard,   // the reader is empty (or holds a card that is no FeliCa card)
    Error,    // the reader or its service is not available now
};

struct CardPoll {
    CardPollState state = CardPollState::Error;
    std::array<std::uint8_t, 8> idm{};
};

class ICardBackend {
public:
    virtual ~ICardBackend() = default;
    [[nodiscard]] virtual CardOpenResult Open() = 0;
    // The latest state seen; cheap and never waits for the reader.
    [[nodiscard]] virtual CardPoll Poll() = 0;
    // False when the backend could not be closed cleanly (it is closed all the same).
    virtual bool Close() = 0;
};
