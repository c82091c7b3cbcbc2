#include "card/Rcs380CardBackend.h"

#include "card/Rcs380Session.h"

#include <pthread.h>

namespace {

using namespace std::chrono_literals;

// A card laid is read within this (plus the poll's own ~12 ms), and each poll costs a few USB
// transfers, so the thread stays far below a thousandth of a core.
constexpr auto kPollInterval = 120ms;
// Without a hot-plug event the reader is looked for this often while it is away.
constexpr auto kReopenRetry = 1s;
constexpr const char* kThreadName = "memora-card";

CardPoll Reading(CardPollState state)
{
    CardPoll reading;
    reading.state = state;
    return reading;
}

CardOpenResult OpenResultOf(Rcs380OpenResult result)
{
    switch (result) {
    case Rcs380OpenResult::Ok:
        return CardOpenResult::Ok;
    case Rcs380OpenResult::InitFailed:
        return CardOpenResult::InitFailed;
    case Rcs380OpenResult::NoAccess:
        return CardOpenResult::NoAccess;
    case Rcs380OpenResult::Busy:
        return CardOpenResult::InUse;
    case Rcs380OpenResult::NoDevice:
        break;
    }
    return CardOpenResult::OpenFailed;
}

// Takes the reader and runs its open sequence; the device is closed again when that failed.
CardOpenResult OpenReader(IRcs380Transport& transport)
{
    const CardOpenResult result = OpenResultOf(transport.Open());
    if (result != CardOpenResult::Ok) {
        return result;
    }
    CRcs380Session session(transport);
    if (session.Start() != Rcs380Outcome::Ok) {
        transport.Close();
        return CardOpenResult::OpenFailed;
    }
    return CardOpenResult::Ok;
}

}  // namespace

CRcs380CardBackend::CRcs380CardBackend(std::unique_ptr<IRcs380Transport> transport)
    : m_transport(std::move(transport))
{
}

CRcs380CardBackend::~CRcs380CardBackend() { Close(); }

CardOpenResult CRcs380CardBackend::Open()
{
    if (m_thread.joinable()) {
        return CardOpenResult::Ok;
    }
    m_transport->SetStopping(false);
    const CardOpenResult result = OpenReader(*m_transport);
    if (result != CardOpenResult::Ok) {
        return result;
    }
    m_stopping = false;
    m_closedCleanly = true;
    Publish(Reading(CardPollState::NoCard));
    m_thread = std::thread([this] { Run(); });
    return CardOpenResult::Ok;
}

CardPoll CRcs380CardBackend::Poll()
{
    const std::lock_guard lock(m_mutex);
    return m_thread.joinable() ? m_published : Reading(CardPollState::Error);
}

bool CRcs380CardBackend::Close()
{
    if (!m_thread.joinable()) {
        return true;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_transport->SetStopping(true);
    m_thread.join();
    return m_closedCleanly;
}

void CRcs380CardBackend::Run()
{
    pthread_setname_np(pthread_self(), kThreadName);
    CRcs380Session session(*m_transport);
    bool open = true;  // Open left the reader open and set up
    while (!Stopping()) {
        if (!open) {
            open = OpenReader(*m_transport) == CardOpenResult::Ok;
            if (!open) {
                Publish(Reading(CardPollState::Error));
                m_transport->WaitForDevice(kReopenRetry);
                continue;
            }
        }
        const auto pollStart = std::chrono::steady_clock::now();
        CardPoll reading;
        const Rcs380Outcome outcome = session.PollFeliCa(reading);
        if (outcome == Rcs380Outcome::Ok) {
            Publish(reading);
        } else {
            // An unplugged reader is an error at once; one that answered nonsense keeps its last
            // reading until it is opened again at the next poll (or fails to open).
            if (outcome == Rcs380Outcome::Gone) {
                Publish(Reading(CardPollState::Error));
            }
            m_transport->Close();
            open = false;
        }
        WaitUntil(pollStart + kPollInterval);
    }
    if (open) {
        m_closedCleanly = session.Stop();
        m_transport->Close();
    }
}

void CRcs380CardBackend::Publish(const CardPoll& reading)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_published == reading) {
            return;
        }
        m_published = reading;
    }
    // Outside the lock: the screen's wake-up polls, and Poll takes the same lock.
    NotifyChange();
}

void CRcs380CardBackend::WaitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, until, [this] { return m_stopping; });
}

bool CRcs380CardBackend::Stopping()
{
    const std::lock_guard lock(m_mutex);
    return m_stopping;
}
