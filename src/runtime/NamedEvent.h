#pragma once
// CNamedEvent: a manual-reset event with a process-unique name "USER_EVENT_%08X", created
// non-signalled. Only a Set through the object itself can end a wait: a raw signal given to the
// same name from elsewhere (SignalByName) is discarded by the next wait instead of waking it.
//
// All events share one process-wide lock, like a kernel's dispatcher lock; waiters register with
// every event they wait on and are released by the Set itself, so WaitForAny wakes at once
// without polling. Every operation is safe from any thread. An event must outlive its waiters.

#include "runtime/Str.h"

#include <initializer_list>
#include <utility>
#include <vector>

// Results of Wait and WaitForAny, with the platform's values.
inline constexpr int kWaitSignalled = 0;   // Wait: the event is set (WaitForAny gives the index)
inline constexpr int kWaitTimeout = 258;   // the time ran out
inline constexpr int kWaitFailed = -1;     // the arguments name nothing to wait on
// A timeout of kNoTimeLimit waits until an event is set.
inline constexpr int kNoTimeLimit = -1;

struct EventWaiter;

class CNamedEvent {
public:
    CNamedEvent();
    virtual ~CNamedEvent();
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    // Signals the event, marks it set through this object and releases every waiter.
    void Set();
    // Clears the event and the set mark.
    void Reset();
    // Waits up to timeoutMs milliseconds (kNoTimeLimit: no limit; 0: test only) for the event.
    // kWaitSignalled, kWaitTimeout, or kWaitFailed for a timeout below kNoTimeLimit.
    int Wait(int timeoutMs);

    const CStr& GetName() const { return m_name; }

    // Signals the event of that name the way another opener of the same name would: the event
    // becomes signalled but not set through its object. False when no event has that name.
    static bool SignalByName(const char* name);

private:
    friend int WaitForAny(std::initializer_list<CNamedEvent*> events, int timeoutMs);

    // With the process-wide event lock held: discards a signal that did not come through Set and
    // tells whether the event is set.
    bool TakeSignalLocked();

    CStr m_name;
    bool m_signalled = false;  // state of the underlying event
    bool m_setFlag = false;    // true after Set through this object, false after Reset
    std::vector<std::pair<EventWaiter*, int>> m_waiters;  // waiter and the index it waits under
};

// Waits up to timeoutMs milliseconds (kNoTimeLimit: no limit) until any of the events is set and
// returns the index of the first set one in the list; kWaitTimeout when the time ran out;
// kWaitFailed for an empty list, a null member or a timeout below kNoTimeLimit.
[[nodiscard]] int WaitForAny(std::initializer_list<CNamedEvent*> events, int timeoutMs);
