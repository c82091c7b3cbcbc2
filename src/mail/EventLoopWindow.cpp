#include "mail/EventLoopWindow.h"

#include "store/StoreRequests.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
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
    bool done = false;
    int answer = -1;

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
    }

    int WaitForAnswer()
    {
        std::unique_lock<std::mutex> hold(lock);
        finished.wait(hold, [this] { return done; });
        return answer;
    }

    bool WaitForAnswerFor(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(lock);
        return finished.wait_for(hold, limit, [this] { return done; });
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

// A request that waits for the window thread's next wake-up, and its worker's wait.
struct RidingCall {
    PendingCall* call;
    std::function<void()> work;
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

    // Leaves the work for the window thread's next wake-up unless the window is closed or cannot
    // tell its wake-ups; false when it was not left.
    bool LeaveForWakeUp(PendingCall* call, std::function<void()>& work)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!open || !ridesWakeUps)
            return false;
        riding.push_back({call, std::move(work)});
        return true;
    }

    // The work of a call that waited too long is queued, unless the window thread has taken it.
    void QueueIfStillRiding(PendingCall* call)
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto it = std::find_if(riding.begin(), riding.end(), [call](const RidingCall& r) { return r.call == call; });
        if (it == riding.end())
            return;
        std::function<void()> work = std::move(it->work);
        riding.erase(it);
        if (open)
            QCoreApplication::postEvent(receiver, new CWindowCall(std::move(work)));
    }

    // On the window thread, at each of its wake-ups: runs the polls that waited for one.
    void ServeRiding()
    {
        std::vector<RidingCall> due;
        {
            std::lock_guard<std::mutex> hold(lock);
            due.swap(riding);
        }
        for (RidingCall& call : due)
            call.work();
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
    std::function<void()> work = [guard = std::make_shared<CallGuard>(call), &link, name, args] {
        guard->call->Finish(link.handler(name, args));
    };
    // An idle poll rides on the window thread's next wake-up, which its screens' ticks bring soon,
    // instead of waking it for itself; one that waited too long is queued after all.
    if (IsIdlePollRequest(name) && link.LeaveForWakeUp(call.get(), work)) {
        if (!call->WaitForAnswerFor(kRideLimit))
            link.QueueIfStillRiding(call.get());
        return call->WaitForAnswer();
    }
    return link.Post(std::move(work)) ? call->WaitForAnswer() : -1;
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
