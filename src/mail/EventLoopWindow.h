#pragma once
// CEventLoopWindow: the window of the mail workers, without widgets, on a Qt event loop. Store
// requests from worker threads are queued to the window's thread and the worker waits for the
// answer; progress messages are queued without waiting. The screens that own workers hold one and
// show its progress; tests use it with a QCoreApplication.
//
// An idle poll (IsIdlePollRequest: the notice queues' due rows, asked every second) does not wake
// the window thread for itself: it is run at the thread's next wake-up of any cause - the screens'
// 200 ms ticks bring one soon -, together with every other poll that fell due meanwhile. One that
// waited 250 ms is queued like any request. A notice worker with nothing to do leaves its poll
// here to be run at each of its period boundaries (PollUntilDue) and sleeps until rows are due, so
// an idle second costs its thread no wake-up at all.
//
// Construct, Close and destroy it on the window's thread, which must keep its event loop running
// while workers may call it (never wait for a worker there while the window is open).

#include "mail/MailWindow.h"
#include "store/DataStore.h"

#include <functional>
#include <memory>
#include <string>

class QObject;

// Where the window's progress is shown; called on the window's thread.
class IProgressView {
public:
    virtual ~IProgressView() = default;
    virtual void OnProgressText(const std::string& text) = 0;
    virtual void OnProgressShow(int position, int count) = 0;
    virtual void OnProgressHide() = 0;
};

// Runs one named store request on the window's thread.
using StoreRequestHandler = std::function<int(const char* name, void* const* args)>;

class CEventLoopWindow : public IMailWindow {
public:
    // Runs the store's request table on one connection to the store at `location`, kept open for
    // all requests while it works (CKeptStoreConnection).
    // The view may be null (progress is then dropped); it must outlive the window's open state.
    explicit CEventLoopWindow(const StoreLocation& location, IProgressView* view = nullptr);
    // Runs the requests through `handler` instead (tests watch or stand in for the store with it).
    explicit CEventLoopWindow(StoreRequestHandler handler, IProgressView* view = nullptr);
    ~CEventLoopWindow() override;
    CEventLoopWindow(const CEventLoopWindow&) = delete;
    CEventLoopWindow& operator=(const CEventLoopWindow&) = delete;

    // The window goes: requests not yet run and every later one answer -1, progress is dropped.
    // Idempotent; on the window's thread.
    void Close();
    [[nodiscard]] bool IsOpen() const;

    int StoreRequest(const char* name, void* const* args) override;
    int PollUntilDue(const char* name, void* const* args, std::chrono::steady_clock::time_point due,
                     std::chrono::milliseconds period, std::function<bool()> wanted, CNamedEvent& stop) override;
    void ProgressText(const char* text) override;
    void ProgressShow(int position, int count) override;
    void ProgressHide() override;

private:
    struct Link;
    std::shared_ptr<Link> m_link;
};
