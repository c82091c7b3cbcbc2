/*
 * Turns backend polls into text readings and shares one recent reading among the callers of
 * ReadCard. A CFeliCaReader opens its backend, maps failures to user messages and beeps when the
 * card id changes; a single static cache holds the registered reader, the clock and the last
 * result. Card ids come through ReadCard only after OpenCardLibrary succeeded and the reader was
 * registered with SetApplicationCardReader. The cache has no lock of its own.
 */
#include "card/FeliCaReader.h"

#include <cstdio>
#include <utility>

namespace {

constexpr const char* kTextNotFound = "FeRiCaのドライバが見つかりません。";
constexpr const char* kTextInitFailed = "FeRiCaドライバの初期化に失敗しました。";
constexpr const char* kTextOpenFailed = "FeRiCaドライバのオープンに失敗しました。";
constexpr const char* kTextNoAccess = "FeRiCaリーダーを開く権限がありません。";
constexpr const char* kTextInUse = "FeRiCaリーダーは他のプログラムが使用中です。";
constexpr const char* kTextCloseFailed = "FeRiCaドライバのクローズに失敗しました。";

// Two timers of 200 ms on each screen fire close together; one poll serves both.
constexpr auto kReadCardCacheTime = std::chrono::milliseconds(100);

// The text of an open that left something to close.
const char* OpenFailureText(CardOpenResult result)
{
    // OpenCardLibrary handles Ok and NotFound before it asks for a text; they are listed here so
    // that the switch names every value.
    switch (result) {
    case CardOpenResult::NoAccess:
        return kTextNoAccess;
    case CardOpenResult::InUse:
        return kTextInUse;
    case CardOpenResult::InitFailed:
        return kTextInitFailed;
    case CardOpenResult::Ok:
    case CardOpenResult::NotFound:
    case CardOpenResult::OpenFailed:
        break;
    }
    return kTextOpenFailed;
}

std::string IdmText(const std::array<std::uint8_t, 8>& idm)
{
    std::string text;
    text.reserve(16);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const std::uint8_t b : idm) {
        // High nibble first, with leading zeros kept: 0x0A gives "0A", so eight bytes always give
        // 16 characters.
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

struct ReadCardCache {
    CFeliCaReader* reader = nullptr;
    CardClock clock;
    bool polled = false;
    std::string result;
    std::chrono::steady_clock::time_point storedAt{};
};

ReadCardCache& Cache()
{
    static ReadCardCache cache;
    return cache;
}

std::chrono::steady_clock::time_point Now()
{
    const ReadCardCache& cache = Cache();
    return cache.clock ? cache.clock() : std::chrono::steady_clock::now();
}

}  // namespace

CFeliCaReader::CFeliCaReader(std::unique_ptr<ICardBackend> backend) : m_backend(std::move(backend)) {}

CFeliCaReader::~CFeliCaReader()
{
    // The cache holds a plain pointer, so a dying reader takes itself out; another reader
    // registered since then stays.
    if (ApplicationCardReader() == this) {
        SetApplicationCardReader(nullptr);
    }
    if (m_loaded) {
        m_backend->Close();
    }
}

void CFeliCaReader::Show(const char* text) const
{
    if (m_messageSink) {
        m_messageSink(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

bool CFeliCaReader::OpenCardLibrary()
{
    if (m_open) {
        return true;
    }
    // Without a backend the result is NotFound, which keeps m_loaded false, so no later close
    // touches the null pointer.
    const CardOpenResult result = m_backend ? m_backend->Open() : CardOpenResult::NotFound;
    // Only a missing service leaves nothing to close; a refused session or a missing reader is
    // closed before its text shows, so a refused close shows its own text first.
    m_loaded = result != CardOpenResult::NotFound;
    if (result == CardOpenResult::Ok) {
        m_open = true;
        return true;
    }
    if (result == CardOpenResult::NotFound) {
        Show(kTextNotFound);
        return false;
    }
    CloseCardLibrary();
    Show(OpenFailureText(result));
    return false;
}

void CFeliCaReader::CloseCardLibrary()
{
    if (!m_loaded) {
        return;
    }
    if (!m_backend->Close()) {
        Show(kTextCloseFailed);
    }
    m_loaded = false;
    m_open = false;
    m_lastCardId.clear();
}

std::string CFeliCaReader::PollCard()
{
    if (!m_open) {
        m_lastCardId.clear();
        return kCardError;
    }
    const CardPoll poll = m_backend->Poll();
    if (poll.state == CardPollState::Error) {
        m_lastCardId.clear();
        return kCardError;
    }
    if (poll.state == CardPollState::NoCard) {
        // Forgetting the id lets the same card beep again when it is laid down again.
        m_lastCardId.clear();
        return kCardNone;
    }
    std::string id = IdmText(poll.idm);
    if (id != m_lastCardId) {
        m_lastCardId = id;
        if (m_beep) {
            m_beep();
        }
    }
    return id;
}

void CFeliCaReader::SetChangeListener(ICardBackend::ChangeListener listener)
{
    if (m_backend) {
        m_backend->SetChangeListener(std::move(listener));
    }
}

void SetApplicationCardReader(CFeliCaReader* reader)
{
    ReadCardCache& cache = Cache();
    cache.reader = reader;
    // The stored result came from the previous reader, so the next ReadCard must poll.
    cache.polled = false;
    cache.result.clear();
}

CFeliCaReader* ApplicationCardReader() { return Cache().reader; }

void SetCardClock(CardClock clock)
{
    ReadCardCache& cache = Cache();
    cache.clock = std::move(clock);
    // storedAt was taken from the old clock and cannot be compared with times of the new one.
    cache.polled = false;
}

void ExpireCardReading() { Cache().polled = false; }

std::string ReadCard()
{
    ReadCardCache& cache = Cache();
    const auto now = Now();
    // A clock behind the stored time (a test's clock set back) polls, as a wrapped millisecond
    // counter would.
    if (cache.polled && now > cache.storedAt && now - cache.storedAt <= kReadCardCacheTime) {
        return cache.result;
    }
    cache.result = cache.reader ? cache.reader->PollCard() : std::string(kCardError);
    cache.polled = true;
    // Timed after the poll, so a slow poll does not use up the 100 ms: stored at 1000 ms, the
    // result serves until 1100 and a call at 1101 polls.
    cache.storedAt = Now();
    return cache.result;
}
