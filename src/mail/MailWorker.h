#pragma once
// CMailWorker: a background mail worker. A thread of its own that wakes every period and does one
// pass of work (DoWork) per tick, talking to the store and showing progress only through its
// window (IMailWindow). Passes never overlap and never queue up: ticks that fall during a pass are
// discarded, and the next pass starts at the first period boundary after the previous one ended.
//
// Threads: Activate, Deactivate, SetPeriod and the destructor run on the owner's thread; Run,
// Tick, DoWork and the requests run on the worker's thread. The owner must close the window before
// it destroys a worker that may be in a pass (see CMailWorkers), so that the pass's requests fail
// at once instead of waiting for the thread that waits for the worker.
//
// A concrete worker's destructor must call Stop() first: DoWork is virtual and the thread may be
// inside it while the derived part is being destroyed.

#include "mail/MailWindow.h"
#include "mail/WorkerStore.h"
#include "runtime/NamedEvent.h"
#include "runtime/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct DeliveryOptions;

class CMailWorker : public CThread {
public:
    static constexpr std::uint32_t kDefaultPeriodMs = 1000;

    CMailWorker();
    ~CMailWorker() override;
    CMailWorker(const CMailWorker&) = delete;
    CMailWorker& operator=(const CMailWorker&) = delete;

    // First call: stores the window, starts the periodic timer and the thread. Once the thread has
    // been started, a later call only discards a tick not yet taken; the window is not changed.
    void Activate(const MailWindowPtr& window);
    // Forgets the window and stops the timer; the thread stays but does no more work.
    void Deactivate();
    // Takes effect at the next Activate that starts a timer.
    void SetPeriod(std::uint32_t milliseconds);
    std::uint32_t GetPeriod() const { return m_period; }
    // The window every request and progress message goes to now; null while inactive.
    MailWindowPtr GetWindow() const;
    // False once the worker is stopping or has lost its window: a pass then ends before its next
    // row or mail, leaving the rest for a later pass.
    bool KeepsWorking();

    // The store, through the window: -1 at once when there is no window or it has gone.
    CWorkerStore& Store() { return m_store; }
    // The rows the idle poll (IdlePoll) found when it started this pass; false (rows untouched)
    // for a pass it did not start. Worker's thread only.
    bool TakeFoundRows(RowList& rows);

    // Progress messages to the window; dropped when there is none.
    void SendProgressText(const char* text);
    void SendProgressShow(int position, int count);
    void SendProgressHide();

    // One tick: a pass unless one is running or the worker is inactive.
    void Tick();

    // Set before Activate; read by the passes.
    void SetDeliveryOptions(const DeliveryOptions& options);
    const DeliveryOptions& GetDeliveryOptions() const { return *m_delivery; }
    // The StoreTimestamp at which a claim taken now ends (DeliveryOptions::claimLease from now).
    std::string ClaimEnd() const;

protected:
    void Run() override;
    // One pass of the worker's job.
    virtual void DoWork() = 0;
    // The idle poll (IsIdlePollRequest) that tells whether a pass would find work, or null. While
    // there is one, the worker leaves it with its window to be run at every period boundary and
    // sleeps until it answers something other than "nothing due"; the pass then runs at once.
    virtual const char* IdlePoll() const { return nullptr; }

private:
    // Sleeps until the idle poll finds work at a boundary from `due` on: true to run a pass now,
    // false when the window did not run it (no window, closed, stopping or deactivated).
    bool WaitForWorkInWindow(const char* poll, std::chrono::steady_clock::time_point due);
    // Still ticking: running, with its timer on.
    bool KeepsTicking();

    CNamedEvent m_tick;
    // The timer is the worker's own timed wait: it sets the tick at every period boundary counted
    // from its start. 0 = no timer; otherwise a number that identifies this start of it.
    std::atomic<std::uint32_t> m_timerId{0};
    std::atomic<std::int64_t> m_timerStartMs{0};
    std::atomic<std::uint32_t> m_timerPeriodMs{kDefaultPeriodMs};
    std::uint32_t m_period = kDefaultPeriodMs;   // owner's thread only
    bool m_busy = false;                         // worker's thread only
    mutable std::mutex m_windowLock;             // guards the pointer copy, never held in a request
    MailWindowPtr m_window;
    CWorkerStore m_store{*this};
    std::unique_ptr<DeliveryOptions> m_delivery;
    RowList m_foundRows;      // worker's thread only
    bool m_rowsFound = false; // worker's thread only
};
