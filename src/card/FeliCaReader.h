#pragma once
// CFeliCaReader: the card reader as the application holds it, and ReadCard, the shared reading
// every screen uses. A reading is a card's IDm as 16 upper-case hex digits, "no" (no card) or
// "err" (the reader is not available).
//
// ReadCard polls the application's reader at most once per 100 ms and hands every caller in
// between the same answer, so however many timers fire, every screen sees one reading.
// Everything here runs on the GUI thread.

#include "card/CardBackend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

inline constexpr const char* kCardNone = "no";
inline constexpr const char* kCardError = "err";

class CFeliCaReader {
public:
    // Shows a failure text of the reader (UTF-8) to the user; start-up wires it to a message box.
    using MessageSink = std::function<void(const std::string& text)>;
    using Beep = std::function<void()>;

    explicit CFeliCaReader(std::unique_ptr<ICardBackend> backend);
    ~CFeliCaReader();
    CFeliCaReader(const CFeliCaReader&) = delete;
    CFeliCaReader& operator=(const CFeliCaReader&) = delete;

    void SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    // Sounds once for every new card on the reader.
    void SetBeep(Beep beep) { m_beep = std::move(beep); }

    // Opens the backend; on failure shows its text and answers false.
    bool OpenCardLibrary();
    // Closes the backend (shows a text when it refused); later polls read "err".
    void CloseCardLibrary();
    // One reading of the backend: the IDm text, "no" or "err".
    std::string PollCard();
    // Whom the backend's thread tells of a new reading (ICardBackend::SetChangeListener); a backend
    // without a thread of its own never calls it.
    void SetChangeListener(ICardBackend::ChangeListener listener);

private:
    void Show(const char* text) const;

    std::unique_ptr<ICardBackend> m_backend;
    bool m_loaded = false;  // Open was answered by the service: CloseCardLibrary has something to close
    bool m_open = false;
    std::string m_lastCardId;
    MessageSink m_messageSink;
    Beep m_beep;
};

// The reader ReadCard polls; the application sets it after opening and clears it (null) at
// shut-down. With no reader set, ReadCard answers "err".
void SetApplicationCardReader(CFeliCaReader* reader);
CFeliCaReader* ApplicationCardReader();

// The clock ReadCard's cache runs on; tests replace it (an empty function restores the steady clock).
using CardClock = std::function<std::chrono::steady_clock::time_point()>;
void SetCardClock(CardClock clock);

// The shared reading: polls the application's reader when the last poll is more than 100 ms old
// (or on the first call, or after ExpireCardReading), else answers the last result.
std::string ReadCard();
// The reader announced a new reading: the next ReadCard polls, however young the last poll is.
void ExpireCardReading();
