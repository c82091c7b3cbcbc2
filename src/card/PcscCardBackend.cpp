#include "card/PcscCardBackend.h"

#include "card/PcscSlot_p.h"

#include <pthread.h>
#include <winscard.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// After the service went away, a new context is tried this often: readings come back within a
// second of pcscd's return, and a service that stays away costs one failed connect per second.
constexpr auto kReconnectBackOff = std::chrono::seconds(1);
// SCardCancel only reaches a wait in progress; while the thread is between two waits, Close
// repeats it this often until the thread has ended.
constexpr auto kCancelRetry = std::chrono::milliseconds(20);
// The reader thread's name, as top -H and /proc/<pid>/task/*/comm show it.
constexpr const char* kThreadName = "memora-card";
// A reader plugged in or out changes the state of this pseudo-reader.
constexpr const char* kPnpReader = "\\\\?PnP?\\Notification";
// GET DATA for the card's identifier; with Le 00 the reader answers all of it (for FeliCa the IDm).
constexpr unsigned char kGetData[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
// A short APDU answer: up to 256 data bytes and the status word.
constexpr std::size_t kMaxAnswer = 258;
// A reader plugged in between the two calls of SCardListReaders makes the buffer too small; the
// next try fits unless readers keep arriving.
constexpr int kListAttempts = 3;

bool IsServiceMissing(LONG rv) { return rv == SCARD_E_NO_SERVICE || rv == SCARD_E_SERVICE_STOPPED; }

// The names of the attached readers (none is no failure here).
LONG ListReaders(SCARDCONTEXT context, std::vector<std::string>& readers)
{
    readers.clear();
    LONG rv = SCARD_E_INSUFFICIENT_BUFFER;
    std::string names;
    for (int attempt = 0; attempt < kListAttempts && rv == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD length = 0;
        rv = SCardListReaders(context, nullptr, nullptr, &length);
        if (rv == SCARD_S_SUCCESS) {
            names.assign(length, '\0');
            rv = SCardListReaders(context, nullptr, names.data(), &length);
            names.resize(rv == SCARD_S_SUCCESS ? length : 0);
        }
    }
    if (rv == SCARD_E_NO_READERS_AVAILABLE) {
        return SCARD_S_SUCCESS;
    }
    // A list of NUL-terminated names ended by an empty one.
    for (std::size_t at = 0; at < names.size() && names[at] != '\0';) {
        const std::string name(names.c_str() + at);
        readers.push_back(name);
        at += name.size() + 1;
    }
    return rv;
}

// Connects shared, asks for the IDm and disconnects leaving the card as it was.
std::optional<CardIdm> ReadIdm(SCARDCONTEXT context, const std::string& reader)
{
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                     &protocol) != SCARD_S_SUCCESS) {
        return std::nullopt;
    }
    unsigned char answer[kMaxAnswer];
    DWORD length = sizeof(answer);
    const LONG rv = SCardTransmit(card, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1, kGetData,
                                  sizeof(kGetData), nullptr, answer, &length);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (rv != SCARD_S_SUCCESS) {
        return std::nullopt;
    }
    return IdmFromGetData(answer, length);
}

CardPoll ErrorPoll()
{
    CardPoll poll;
    poll.state = CardPollState::Error;
    return poll;
}

}  // namespace

// The reader thread and what it shares with the window thread: the published reading, the stop
// request and the context that Stop cancels a wait through. The slots are the thread's alone.
class CPcscCardBackend::CWatcher {
public:
    // onChange runs on the reader thread after each reading that differs from the one before.
    CWatcher(SCARDCONTEXT context, std::function<void()> onChange)
        : m_context(context), m_hasContext(true), m_onChange(std::move(onChange))
    {
        m_published.state = CardPollState::NoCard;
        m_thread = std::thread([this] { Run(); });
    }

    ~CWatcher() { Stop(); }
    CWatcher(const CWatcher&) = delete;
    CWatcher& operator=(const CWatcher&) = delete;

    CardPoll Published()
    {
        const std::lock_guard lock(m_mutex);
        return m_published;
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), kThreadName);
        while (!Stopping()) {
            if (!m_hasContext && !Establish()) {
                Publish(ErrorPoll());
                BackOff();
                continue;
            }
            const LONG rv = WatchOnce();
            if (rv == SCARD_S_SUCCESS || rv == SCARD_E_CANCELLED || rv == SCARD_E_UNKNOWN_READER) {
                continue;  // a stop request, or a reader gone between listing and waiting: look again
            }
            // The service went away (no service, stopped, our context no longer valid) or answers
            // nonsense: what we knew of the readers is void until a new context says otherwise.
            Release();
            Publish(ErrorPoll());
            BackOff();
        }
        Release();
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_wake.notify_all();
    }

    // Lists the readers, publishes their reading, waits for a change and takes it in.
    LONG WatchOnce()
    {
        LONG rv = RefreshSlots();
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        Publish(SlotsReading(m_slots));
        std::vector<SCARD_READERSTATE> states(m_slots.size() + 1);
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            states[i].szReader = m_slots[i].reader.c_str();
            states[i].dwCurrentState = m_slots[i].knownState;
        }
        states.back().szReader = kPnpReader;
        states.back().dwCurrentState = m_pnpState;
        rv = SCardGetStatusChange(m_context, INFINITE, states.data(), static_cast<DWORD>(states.size()));
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            if (states[i].dwEventState & SCARD_STATE_CHANGED) {
                PcscSlot& slot = m_slots[i];
                ApplyReaderEvent(slot, states[i].dwEventState, states[i].rgbAtr, states[i].cbAtr,
                                 [&] { return ReadIdm(m_context, slot.reader); });
            }
        }
        m_pnpState = states.back().dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        Publish(SlotsReading(m_slots));
        return SCARD_S_SUCCESS;
    }

    // The slots of the readers attached now; a reader seen before keeps what is known of it.
    LONG RefreshSlots()
    {
        std::vector<std::string> readers;
        const LONG rv = ListReaders(m_context, readers);
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        std::vector<PcscSlot> slots;
        for (const std::string& reader : readers) {
            PcscSlot slot;
            slot.reader = reader;
            for (PcscSlot& known : m_slots) {
                if (known.reader == reader) {
                    slot = std::move(known);
                    break;
                }
            }
            slots.push_back(std::move(slot));
        }
        m_slots = std::move(slots);
        return SCARD_S_SUCCESS;
    }

    bool Establish()
    {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
            return false;
        }
        const std::lock_guard lock(m_mutex);
        m_context = context;
        m_hasContext = true;
        return true;
    }

    void Release()
    {
        m_slots.clear();
        m_pnpState = SCARD_STATE_UNAWARE;
        const std::lock_guard lock(m_mutex);
        if (m_hasContext) {
            SCardReleaseContext(m_context);
            m_hasContext = false;
        }
    }

    // Every loop publishes what it saw, mostly the same again; only a change wakes the screens.
    void Publish(const CardPoll& poll)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_published == poll) {
                return;
            }
            m_published = poll;
        }
        m_onChange();
    }

    bool Stopping()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    void BackOff()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, kReconnectBackOff, [this] { return m_stopping; });
    }

    void Stop()
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        while (!m_wake.wait_for(lock, kCancelRetry, [this] { return m_done; })) {
            if (m_hasContext) {
                SCardCancel(m_context);
            }
        }
        lock.unlock();
        m_thread.join();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_done = false;
    SCARDCONTEXT m_context = 0;  // written under the mutex by the thread; read by Stop under it
    bool m_hasContext = false;
    CardPoll m_published;
    const std::function<void()> m_onChange;

    std::vector<PcscSlot> m_slots;
    DWORD m_pnpState = SCARD_STATE_UNAWARE;
    std::thread m_thread;
};

CPcscCardBackend::CPcscCardBackend() = default;

CPcscCardBackend::~CPcscCardBackend() { Close(); }

CardOpenResult CPcscCardBackend::Open()
{
    if (m_watcher) {
        return CardOpenResult::Ok;
    }
    SCARDCONTEXT context = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS) {
        return IsServiceMissing(rv) ? CardOpenResult::NotFound : CardOpenResult::InitFailed;
    }
    std::vector<std::string> readers;
    rv = ListReaders(context, readers);
    if (rv != SCARD_S_SUCCESS || readers.empty()) {
        SCardReleaseContext(context);
        if (rv == SCARD_S_SUCCESS) {
            return CardOpenResult::OpenFailed;
        }
        return IsServiceMissing(rv) ? CardOpenResult::NotFound : CardOpenResult::InitFailed;
    }
    m_watcher = std::make_unique<CWatcher>(context, [this] { NotifyChange(); });
    return CardOpenResult::Ok;
}

CardPoll CPcscCardBackend::Poll() { return m_watcher ? m_watcher->Published() : ErrorPoll(); }

bool CPcscCardBackend::Close()
{
    m_watcher.reset();
    return true;
}
