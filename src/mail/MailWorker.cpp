#include "mail/MailWorker.h"

#include "mail/DeliveryOptions.h"
#include "runtime/DateTime.h"
#include "store/StoreRequests.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

std::int64_t SteadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Identifies each start of a timer, so that "no timer" (0) is never confused with one.
std::atomic<std::uint32_t> g_lastTimerId{0};

std::uint32_t NewTimerId()
{
    std::uint32_t id = ++g_lastTimerId;
    if (id == 0)
        id = ++g_lastTimerId;
    return id;
}

} // namespace

CMailWorker::CMailWorker() : m_delivery(std::make_unique<DeliveryOptions>()) {}

CMailWorker::~CMailWorker()
{
    Stop();
}

void CMailWorker::Activate(const MailWindowPtr& window)
{
    // "Started" rather than IsRunning(): between Start and the first instant of the body
    // IsRunning() is still false, and a second Activate then must not store another window or
    // start a second timer.
    const bool started = GetThreadHandle()->Wait(0) != kWaitSignalled;
    if (started) {
        m_tick.Reset();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_windowLock);
        m_window = window;
    }
    m_timerPeriodMs = m_period == 0 ? 1 : m_period;
    m_timerStartMs = SteadyNowMs();
    m_timerId = NewTimerId();
    (void)Start(); // a thread that cannot start leaves the worker idle, as a missing timer would
}

void CMailWorker::Deactivate()
{
    {
        std::lock_guard<std::mutex> hold(m_windowLock);
        m_window.reset();
    }
    m_timerId = 0;
}

void CMailWorker::SetPeriod(std::uint32_t milliseconds)
{
    m_period = milliseconds;
}

MailWindowPtr CMailWorker::GetWindow() const
{
    std::lock_guard<std::mutex> hold(m_windowLock);
    return m_window;
}

void CMailWorker::SetDeliveryOptions(const DeliveryOptions& options)
{
    *m_delivery = options;
}

std::string CMailWorker::ClaimEnd() const
{
    CDateTime end;
    end.SetNow();
    DateSpan lease;
    lease.seconds = static_cast<std::uint16_t>(std::clamp<std::int64_t>(m_delivery->claimLease.count(), 1, 65535));
    return end.Add(lease).Format(kStoreTimestampFormat).GetText();
}

bool CMailWorker::KeepsWorking()
{
    return IsRunning() && GetWindow() != nullptr;
}

void CMailWorker::SendProgressText(const char* text)
{
    if (const MailWindowPtr window = GetWindow())
        window->ProgressText(text);
}

void CMailWorker::SendProgressShow(int position, int count)
{
    if (const MailWindowPtr window = GetWindow())
        window->ProgressShow(position, count);
}

void CMailWorker::SendProgressHide()
{
    if (const MailWindowPtr window = GetWindow())
        window->ProgressHide();
}

void CMailWorker::Tick()
{
    if (m_busy)
        return;
    m_busy = true;
    if (GetWindow())
        DoWork();
    m_busy = false;
}

bool CMailWorker::KeepsTicking()
{
    return IsRunning() && m_timerId != 0;
}

bool CMailWorker::WaitForWorkInWindow(const char* poll, std::chrono::steady_clock::time_point due)
{
    const MailWindowPtr window = GetWindow();
    if (!window)
        return false;
    RowList rows;
    void* const args[] = {&rows};
    const int answer = window->PollUntilDue(poll, args, due, std::chrono::milliseconds(m_timerPeriodMs.load()),
                                            [this] { return KeepsTicking(); }, *GetStopEvent());
    // Rows due go to the pass; after a read that failed, the pass reads (and meets it) itself.
    m_rowsFound = answer == 0;
    if (m_rowsFound)
        m_foundRows.swap(rows);
    ReleaseRows(rows);
    return answer == 0 || answer == kStoreReadFailed;
}

bool CMailWorker::TakeFoundRows(RowList& rows)
{
    if (!m_rowsFound)
        return false;
    m_rowsFound = false;
    rows.swap(m_foundRows);
    ReleaseRows(m_foundRows);
    return true;
}

void CMailWorker::Run()
{
    enum { kThreadEnded, kStopAsked, kTickSet };
    while (IsRunning()) {
        // The timer: wait until the next period boundary counted from the timer's start; the
        // boundaries that fell during a pass are simply skipped.
        int timeout = kNoTimeLimit;
        if (m_timerId != 0) {
            const std::int64_t period = m_timerPeriodMs;
            const std::int64_t elapsed = SteadyNowMs() - m_timerStartMs;
            const std::int64_t left = period - (elapsed >= 0 ? elapsed % period : 0);
            const char* poll = IdlePoll();
            if (poll != nullptr && WaitForWorkInWindow(poll, std::chrono::steady_clock::now() + std::chrono::milliseconds(left))) {
                Tick();
                RowList unused;
                (void)TakeFoundRows(unused);  // a pass that did not run leaves them for none
                continue;
            }
            // A period beyond the longest single wait is waited out in several.
            timeout = static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
        }
        const int woke = WaitForAny({GetThreadHandle(), GetStopEvent(), &m_tick}, timeout);
        if (woke == kWaitTimeout) {
            if (m_timerId != 0)
                m_tick.Set();
        } else if (woke == kTickSet) {
            Tick();
            m_tick.Reset();
        }
    }
    m_timerId = 0;
}
