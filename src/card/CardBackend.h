#pragma once
// ICardBackend: one kind of card reader access under CFeliCaReader - PC/SC (pcsc-lite) for CCID
// readers, the RC-S380 over USB, or the simulated reader that memora-card drives. A backend opens once at start-up,
// answers polls with the latest state without blocking the window thread, and closes at shut-down.
//
// A backend that watches its reader on a thread of its own calls NotifyChange() right after it
// published a reading that differs from the last one, so the screens read it at once instead of at
// their next timer tick. A backend without a thread of its own never calls it: the screens' timers
// poll it as before.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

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

    bool operator==(const CardPoll&) const = default;
};

class ICardBackend {
public:
    // Called on the backend's thread; it must only hand the news on (queue a call), never wait.
    using ChangeListener = std::function<void()>;

    virtual ~ICardBackend() = default;
    [[nodiscard]] virtual CardOpenResult Open() = 0;
    // The latest state seen; cheap and never waits for the reader.
    [[nodiscard]] virtual CardPoll Poll() = 0;
    // False when the backend could not be closed cleanly (it is closed all the same).
    virtual bool Close() = 0;

    // Whom NotifyChange tells; an empty function tells nobody. From any thread; once it returns,
    // the listener it replaced is not running and is never called again.
    void SetChangeListener(ChangeListener listener);

protected:
    // From the backend's own thread, after Poll() already answers the new reading.
    void NotifyChange();

private:
    std::mutex m_listenerLock;  // held while the listener runs, so replacing it waits for that call
    ChangeListener m_listener;
};
