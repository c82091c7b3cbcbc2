#include "mail/EventLoopWindow.h"

#include "runtime/NamedEvent.h"
#include "store/StoreRequests.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

// Requests travel as events of our own posted to a receiver on the window thread, rather than as
// QMetaObject::invokeMethod calls: a posted event belongs to Qt from the moment it is posted and is
// run or deleted on the window thread alone, so the worker never shares an object with the window
// thread whose release it cannot see (invokeMethod's slot objects are reference-counted across
// both threads by Qt's own atomics). The worker then waits on a condition of its own, which the
// call signals when it has run or when it is deleted unrun. That is Qt::BlockingQueuedConnection,
// with a defined answer (-1, as for a failed request) for a call whose receiver went away first.

namespace {

// How long an idle poll waits for the window thread to wake of its own accord (its screens' 200 ms
// ticks) before it is queued like any request.
constexpr auto kRideLimit = std::chrono::milliseconds(250);

// One request on its way to the window thread. The worker waits until it is finished: with the
// handler's answer when it ran, or with -1 when the queued call was discarded unrun.
struct PendingCall {
    std::mutex lock;
    std::condition_variable finished;
    CNamedEvent answered;  // set with `finished`, for a worker that also waits on its stop event
    bool done = false;
    int answer = -1;
    // Under the link's lock: the window thread is running the handler for it; the worker has
    // taken it back (a poll whose worker stops), so its arguments must not be touched any more.
    bool running = false;
    bool withdrawn = false;

    void Finish(int value)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (done)
                return;
            done = true;
            answer = value;
        }
        finished.notify_all();
        answered.Set();
    }

    int Answer()
    {
        std::lock_guard<std::mutex> hold(lock);
        return done ? answer : -1;
    }

    int WaitForAnswer()
    {
        std::unique_lock<std::mutex> hold(lock);
        finished.wait(hold, [this] { return done; });
        return answer;
    }

    bool WaitForAnswerUntil(std::chrono::steady_clock::time_point limit)
    {
        std::unique_lock<std::mutex> hold(lock);
        return finished.wait_until(hold, limit, [this] { return done; });
    }
};

// Lives inside the queued call; when the call is destroyed, run or not, the worker is woken.
struct CallGuard {
    std::shared_ptr<PendingCall> call;
    explicit CallGuard(std::shared_ptr<PendingCall> c) : call(std::move(c)) {}
    ~CallGuard() { call->Finish(-1); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
};

// One piece of work for the window thread.
class CWindowCall : public QEvent {
public:
    explicit CWindowCall(std::function<void()> work) : QEvent(EventType()), m_work(std::move(work)) {}
    void Run() { m_work(); }

    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

private:
    std::function<void()> m_work;
};

// The window thread's end: runs the calls posted to it. Deleting it discards the calls still
// queued (Qt deletes an object's posted events with it).
class CCallReceiver : public QObject {
public:
    explicit CCallReceiver(std::mutex& postLock) : m_postLock(postLock) {}

    bool event(QEvent* event) override
    {
        // The poster held this lock while it made and posted the event: taking it before the event
        // is touched orders the worker's writes before what runs here, in terms thread checkers
        // can see (Qt's own handover is invisible to them).
        { std::lock_guard<std::mutex> hold(m_postLock); }
        if (event->type() != CWindowCall::EventType())
            return QObject::event(event);
        static_cast<CWindowCall*>(event)->Run();
        return true;
    }

private:
    std::mutex& m_postLock;
};

enum class Route { Closed, Direct, Queue };

// An idle poll's one argument is its list of due rows: an empty one that was read is "nothing due".
bool FoundNothing(int answer, void* const* args)
{
    return answer != kStoreReadFailed && static_cast<const RowList*>(args[0])->empty();
}

using Clock = std::chrono::steady_clock;

// A request that waits for the window thread's first wake-up at or after its due time. A repeated
// one (period > 0) is run again one period later, without waking its worker, while it finds
// nothing due and its worker still wants it.
struct RidingCall {
    std::shared_ptr<CallGuard> guard{};
    const char* name = nullptr;
    void* const* args = nullptr;
    Clock::time_point due{};
    std::chrono::milliseconds period{0};
    std::function<bool()> wanted{};  // repeated calls only; asked on the window thread
    bool served = false;           // ran at least once: the window now keeps its time

    bool Repeats() const { return period.count() > 0; }
};

} // namespace

// What workers and the window share. Posting to the receiver happens only under the lock and only
// while open, and Close clears "open" under the same lock before the receiver is deleted, so no
// worker ever posts to a deleted object.
struct CEventLoopWindow::Link {
    std::mutex lock;
    bool open = true;
    QObject* receiver = nullptr;   // on the window thread; deleted by Close
    StoreRequestHandler handler;   // set at construction, run on the window thread only
    IProgressView* view = nullptr; // set at construction, called on the window thread only
    bool ridesWakeUps = false;     // the window thread's dispatcher tells us when it wakes
    std::vector<RidingCall> riding;  // idle polls waiting for that
    // Wakes the window thread when a repeated poll fell due and nothing else woke it; restarted
    // whenever one is put back, so a window thread that ticks anyway never sees it fire.
    QTimer* lateWakeUp = nullptr;  // on the window thread, a child of the receiver
    std::condition_variable ranOne;  // a call stopped running (PendingCall::running)

    // How a request from the calling thread is answered: not at all (closed), directly (the
    // window's own thread must never wait for itself) or through the window's event queue.
    Route RouteForCaller()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!open)
            return Route::Closed;
        return QThread::currentThread() == receiver->thread() ? Route::Direct : Route::Queue;
    }

    // Queues the work to the window thread unless the window is closed; false when it was dropped.
    bool Post(std::function<void()> work)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!open)
            return false;
        QCoreApplication::postEvent(receiver, new CWindowCall(std::move(work)));
        return true;
    }

    // Leaves the call for the window thread's wake-ups unless the window is closed or cannot tell
    // its wake-ups; false when it was not left.
    bool LeaveForWakeUp(RidingCall call)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!open || !ridesWakeUps)
            return false;
        riding.push_back(std::move(call));
        return true;
    }

    // A call that waited too long for a wake-up is queued, unless the window thread has taken it
    // or keeps its time already.
    void QueueIfNeverServed(const PendingCall* call)
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto it = std::find_if(riding.begin(), riding.end(),
                                     [call](const RidingCall& r) { return r.guard->call.get() == call; });
        if (it == riding.end() || it->served)
            return;
        RidingCall late = std::move(*it);
        riding.erase(it);
        if (open)
            QCoreApplication::postEvent(receiver, new CWindowCall([this, late]() mutable {
                if (Take(late))
                    Serve(std::move(late));
            }));
    }

    // Marks the call as running unless its worker took it back; under the lock.
    static bool TakeLocked(RidingCall& call)
    {
        PendingCall& pending = *call.guard->call;
        if (pending.withdrawn)
            return false;
        pending.running = true;
        return true;
    }

    bool Take(RidingCall& call)
    {
        std::lock_guard<std::mutex> hold(lock);
        return TakeLocked(call);
    }

    // On the worker's thread: takes its poll back, waiting only while the window thread runs it.
    void Withdraw(PendingCall* call)
    {
        std::unique_lock<std::mutex> hold(lock);
        ranOne.wait(hold, [call] { return !call->running; });
        call->withdrawn = true;
        std::erase_if(riding, [call](const RidingCall& r) { return r.guard->call.get() == call; });
    }

    // On the window thread, for a call taken to run: runs it, and puts a repeated one that found
    // nothing back for the first period boundary still ahead.
    void Serve(RidingCall call)
    {
        const int answer = handler(call.name, call.args);
        const bool again = call.Repeats() && FoundNothing(answer, call.args) && call.wanted();
        const Clock::time_point now = Clock::now();
        if (again) {
            const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(now - call.due);
            call.due += call.period * (behind / call.period + 1);
            call.served = true;
        }
        const Clock::time_point wakeBy = call.due + kRideLimit;
        const std::shared_ptr<PendingCall> pending = call.guard->call;
        bool kept = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            pending->running = false;
            if (again && open) {
                riding.push_back(std::move(call));
                kept = true;
            }
        }
        ranOne.notify_all();
        if (kept)
            lateWakeUp->start(std::chrono::duration_cast<std::chrono::milliseconds>(wakeBy - now));
        else
            pending->Finish(again ? -1 : answer);  // a repeated call dropped by Close answers -1
    }

    // On the window thread, at each of its wake-ups: runs the calls that are due, and drops the
    // repeated ones their workers no longer want (which answers them -1).
    void ServeRiding()
    {
        const Clock::time_point now = Clock::now();
        std::vector<RidingCall> due;
        std::vector<RidingCall> dropped;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (riding.empty())
                return;
            std::vector<RidingCall> waiting;
            for (RidingCall& call : riding) {
                if (call.Repeats() && !call.wanted())
                    dropped.push_back(std::move(call));
                else if (call.due <= now && TakeLocked(call))
                    due.push_back(std::move(call));
                else
                    waiting.push_back(std::move(call));
            }
            riding.swap(waiting);
        }
        for (RidingCall& call : due)
            Serve(std::move(call));
    }
};
CEventLoopWindow::CEventLoopWindow(const StoreLocation& location, IProgressView* view)
    : CEventLoopWindow([store = std::make_shared<CKeptStoreConnection>(location)](const char* name, void* const* args) {
          return store->Run(name, args);
      }, view)
{
}

CEventLoopWindow::CEventLoopWindow(StoreRequestHandler handler, IProgressView* view)
    : m_link(std::make_shared<Link>())
{
    m_link->receiver = new CCallReceiver(m_link->lock);
    m_link->handler = std::move(handler);
    m_link->view = view;
    // The dispatcher says "awake" when an iteration begins without waiting and "about to block"
    // before one that waits: between the two, every wake-up of the window thread serves the polls
    // left for it. The connections end with the receiver.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        Link* link = m_link.get();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, m_link->receiver, [link] { link->ServeRiding(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_link->receiver,
                         [link] { link->ServeRiding(); });
        m_link->lateWakeUp = new QTimer(m_link->receiver);
        m_link->lateWakeUp->setSingleShot(true);
        m_link->lateWakeUp->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_link->lateWakeUp, &QTimer::timeout, m_link->receiver, [link] { link->ServeRiding(); });
        m_link->ridesWakeUps = true;
    }
}

CEventLoopWindow::~CEventLoopWindow()
{
    Close();
}

void CEventLoopWindow::Close()
{
    QObject* receiver = nullptr;
    std::vector<RidingCall> riding;
    {
        std::lock_guard<std::mutex> hold(m_link->lock);
        if (!m_link->open)
            return;
        m_link->open = false;
        receiver = std::exchange(m_link->receiver, nullptr);
        riding.swap(m_link->riding);
    }
    // Deleting the receiver discards the calls still queued to it, and dropping the riding ones
    // discards those: either wakes their workers with 0.
    delete receiver;
    riding.clear();
}

bool CEventLoopWindow::IsOpen() const
{
    std::lock_guard<std::mutex> hold(m_link->lock);
    return m_link->open;
}

int CEventLoopWindow::StoreRequest(const char* name, void* const* args)
{
    Link& link = *m_link;
    switch (link.RouteForCaller()) {
    case Route::Closed:
        return -1;
    case Route::Direct:
        // Only the window thread closes the window, so it stays open while the handler runs.
        return link.handler(name, args);
    case Route::Queue:
        break;
    }
    auto call = std::make_shared<PendingCall>();
    // The queued call alone holds the guard: its end, run or not, wakes this thread. The link
    // outlives every call that can still run (Close deletes the queued ones).
    auto guard = std::make_shared<CallGuard>(call);
    // An idle poll rides on the window thread's next wake-up, which its screens' ticks bring soon,
    // instead of waking it for itself; one that waited too long is queued after all.
    if (IsIdlePollRequest(name) && link.LeaveForWakeUp({.guard = guard, .name = name, .args = args, .due = Clock::now()})) {
        guard.reset();
        if (!call->WaitForAnswerUntil(Clock::now() + kRideLimit))
            link.QueueIfNeverServed(call.get());
        return call->WaitForAnswer();
    }
    return link.Post([guard = std::move(guard), &link, name, args] { guard->call->Finish(link.handler(name, args)); })
               ? call->WaitForAnswer()
               : -1;
}

int CEventLoopWindow::PollUntilDue(const char* name, void* const* args, std::chrono::steady_clock::time_point due,
                                   std::chrono::milliseconds period, std::function<bool()> wanted, CNamedEvent& stop)
{
    Link& link = *m_link;
    if (!IsIdlePollRequest(name) || period.count() <= 0 || link.RouteForCaller() != Route::Queue)
        return -1;
    auto call = std::make_shared<PendingCall>();
    if (!link.LeaveForWakeUp({.guard = std::make_shared<CallGuard>(call),
                              .name = name,
                              .args = args,
                              .due = due,
                              .period = period,
                              .wanted = std::move(wanted)}))
        return -1;
    // Until the window thread has run it once, the caller keeps the time; after that the window
    // does (lateWakeUp), and the caller sleeps until there is an answer or it is asked to stop:
    // its owner may be stopping it from the window thread, which then serves nothing.
    enum { kAnswered, kStopAsked };
    const auto untilLate = std::chrono::ceil<std::chrono::milliseconds>(due + kRideLimit - Clock::now());
    int woke = WaitForAny({&call->answered, &stop}, static_cast<int>(std::max<std::int64_t>(untilLate.count(), 0)));
    if (woke == kWaitTimeout) {
        link.QueueIfNeverServed(call.get());
        woke = WaitForAny({&call->answered, &stop}, kNoTimeLimit);
    }
    if (woke != kAnswered)
        link.Withdraw(call.get());
    return call->Answer();
}

void CEventLoopWindow::ProgressText(const char* text)
{
    IProgressView* view = m_link->view;
    if (view)
        (void)m_link->Post([view, copy = std::string(text ? text : "")] { view->OnProgressText(copy); });
}

void CEventLoopWindow::ProgressShow(int position, int count)
{
    IProgressView* view = m_link->view;
    if (view)
        (void)m_link->Post([view, position, count] { view->OnProgressShow(position, count); });
}

void CEventLoopWindow::ProgressHide()
{
    IProgressView* view = m_link->view;
    if (view)
        (void)m_link->Post([view] { view->OnProgressHide(); });
}
