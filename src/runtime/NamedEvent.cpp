#include "runtime/NamedEvent.h"

#include "runtime/Format.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// One waiting thread. Released by the first Set of an event it is registered with, which records
// that event's index in the waiter's list.
struct EventWaiter {
    std::condition_variable wake;
    int released = -1;
};

namespace {

std::mutex& EventLock()
{
    static std::mutex lock;
    return lock;
}

// Names of the living events, for SignalByName. Guarded by EventLock().
std::map<std::string, CNamedEvent*>& NameRegistry()
{
    static std::map<std::string, CNamedEvent*> registry;
    return registry;
}

// Identity in the name: a serial number rather than the address, whose 8 hex digits could repeat
// on a 64-bit process. Guarded by EventLock().
std::uint32_t g_nextIdentity = 1;

bool IsValidTimeout(int timeoutMs)
{
    return timeoutMs >= kNoTimeLimit;
}

} // namespace

CNamedEvent::CNamedEvent()
{
    std::lock_guard<std::mutex> guard(EventLock());
    auto& registry = NameRegistry();
    // Skip names still in use, so two living events never share one even after the serial wraps.
    do {
        Format(m_name, "USER_EVENT_%08X", static_cast<unsigned>(g_nextIdentity++));
    } while (registry.count(m_name.GetText()) != 0);
    registry.emplace(m_name.GetText(), this);
}

CNamedEvent::~CNamedEvent()
{
    std::lock_guard<std::mutex> guard(EventLock());
    NameRegistry().erase(m_name.GetText());
}

void CNamedEvent::Set()
{
    std::lock_guard<std::mutex> guard(EventLock());
    m_signalled = true;
    m_setFlag = true;
    for (auto& [waiter, index] : m_waiters) {
        if (waiter->released < 0) {
            waiter->released = index;
            waiter->wake.notify_one();
        }
    }
}

void CNamedEvent::Reset()
{
    std::lock_guard<std::mutex> guard(EventLock());
    m_signalled = false;
    m_setFlag = false;
}

bool CNamedEvent::TakeSignalLocked()
{
    if (m_signalled && !m_setFlag)
        m_signalled = false;
    return m_signalled;
}

int CNamedEvent::Wait(int timeoutMs)
{
    // The index of the only event is 0, which is kWaitSignalled.
    return WaitForAny({this}, timeoutMs);
}

bool CNamedEvent::SignalByName(const char* name)
{
    if (name == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(EventLock());
    const auto found = NameRegistry().find(name);
    if (found == NameRegistry().end())
        return false;
    // Raises the event's state only; waiters are released by Set alone.
    found->second->m_signalled = true;
    return true;
}

int WaitForAny(std::initializer_list<CNamedEvent*> events, int timeoutMs)
{
    if (events.size() == 0 || !IsValidTimeout(timeoutMs))
        return kWaitFailed;
    for (CNamedEvent* event : events) {
        if (event == nullptr)
            return kWaitFailed;
    }

    std::unique_lock<std::mutex> lock(EventLock());
    int index = 0;
    for (CNamedEvent* event : events) {
        if (event->TakeSignalLocked())
            return index;
        ++index;
    }
    if (timeoutMs == 0)
        return kWaitTimeout;

    EventWaiter waiter;
    index = 0;
    for (CNamedEvent* event : events)
        event->m_waiters.emplace_back(&waiter, index++);

    const auto released = [&waiter] { return waiter.released >= 0; };
    if (timeoutMs == kNoTimeLimit) {
        waiter.wake.wait(lock, released);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        waiter.wake.wait_until(lock, deadline, released);
    }

    for (CNamedEvent* event : events) {
        auto& waiters = event->m_waiters;
        std::erase_if(waiters, [&waiter](const auto& entry) { return entry.first == &waiter; });
    }
    return waiter.released >= 0 ? waiter.released : kWaitTimeout;
}
