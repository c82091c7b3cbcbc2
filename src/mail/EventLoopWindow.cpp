#include "mail/EventLoopWindow.h"

#include "store/StoreRequests.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// One request on its way to the window thread. The worker waits until it is finished: with the
// handler's answer when it ran, or with 0 when the queued call was discarded unrun (the receiver
// went away with the call still in its queue).
struct PendingCall {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int answer = 0;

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
};

// Lives inside the queued call; when the call object is destroyed, run or not, the worker is woken.
struct CallGuard {
    std::shared_ptr<PendingCall> call;
    explicit CallGuard(std::shared_ptr<PendingCall> c) : call(std::move(c)) {}
    ~CallGuard() { call->Finish(0); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
};

enum class Route { Closed, Direct, Queue };

} // namespace

// What workers and the window share. Posting to the receiver happens only under the lock and only
// while open, and Close clears "open" under the same lock before the receiver is deleted, so no
// worker ever posts to a deleted object.
struct CEventLoopWindow::Link {
    std::mutex lock;
    bool open = true;
    QObject* receiver = nullptr;   // on the window thread; deleted by Close
    StoreRequestHandler handler;   // used on the window thread only
    IProgressView* view = nullptr; // used on the window thread only

    // How a request from the calling thread is answered: not at all (closed), directly (the
    // window's own thread must never wait for itself) or through the window's event queue.
    Route RouteForCaller()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!open)
            return Route::Closed;
        return QThread::currentThread() == receiver->thread() ? Route::Direct : Route::Queue;
    }

    // Queues fn to the window thread unless the window is closed; false when it was dropped.
    template <typename Fn>
    bool Post(Fn&& fn)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!open)
            return false;
        return QMetaObject::invokeMethod(receiver, std::forward<Fn>(fn), Qt::QueuedConnection);
    }
};

CEventLoopWindow::CEventLoopWindow(const StoreLocation& location, IProgressView* view)
    : CEventLoopWindow([location](const char* name, void* const* args) { return RunStoreRequest(location, name, args); }, view)
{
}

CEventLoopWindow::CEventLoopWindow(StoreRequestHandler handler, IProgressView* view)
    : m_link(std::make_shared<Link>())
{
    m_link->receiver = new QObject();
    m_link->handler = std::move(handler);
    m_link->view = view;
}

CEventLoopWindow::~CEventLoopWindow()
{
    Close();
}

void CEventLoopWindow::Close()
{
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_link->lock);
        if (!m_link->open)
            return;
        m_link->open = false;
        receiver = std::exchange(m_link->receiver, nullptr);
    }
    // Deleting the receiver discards the calls still queued to it, which wakes their workers.
    delete receiver;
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
        return 0;
    case Route::Direct:
        // Only the window thread closes the window, so it stays open while the handler runs.
        return link.handler(name, args);
    case Route::Queue:
        break;
    }
    auto call = std::make_shared<PendingCall>();
    auto guard = std::make_shared<CallGuard>(call);
    std::shared_ptr<Link> keep = m_link;
    const bool posted = link.Post([guard, keep, name, args] { guard->call->Finish(keep->handler(name, args)); });
    guard.reset(); // from here the queued call alone keeps the guard: its end wakes this thread
    if (!posted)
        return 0;
    return call->WaitForAnswer();
}

void CEventLoopWindow::ProgressText(const char* text)
{
    std::shared_ptr<Link> keep = m_link;
    (void)m_link->Post([keep, copy = std::string(text ? text : "")] {
        if (keep->view)
            keep->view->OnProgressText(copy);
    });
}

void CEventLoopWindow::ProgressShow(int position, int count)
{
    std::shared_ptr<Link> keep = m_link;
    (void)m_link->Post([keep, position, count] {
        if (keep->view)
            keep->view->OnProgressShow(position, count);
    });
}

void CEventLoopWindow::ProgressHide()
{
    std::shared_ptr<Link> keep = m_link;
    (void)m_link->Post([keep] {
        if (keep->view)
            keep->view->OnProgressHide();
    });
}
