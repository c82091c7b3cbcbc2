#pragma once
// IMailWindow: the window a mail worker talks to. Workers never run a store statement themselves;
// they hand every request to their window, which runs it on its own thread, one at a time, and
// answers synchronously. The same window shows the workers' progress.
//
// A window that has been closed (or is closing) answers -1 at once, without running anything, so a
// worker whose owner is going away never blocks, changes nothing more and never takes a write that
// did not run for a done one.

#include <chrono>
#include <functional>
#include <memory>

class CNamedEvent;

class IMailWindow {
public:
    virtual ~IMailWindow() = default;

    // Runs the named store request with its argument pointers (in the order of the request table,
    // store/StoreRequests.h) on the window's thread and returns the answer; the caller blocks
    // until then. -1 when the window is closed or closes before the request ran, and for an unknown name.
    // Called on the window's own thread, the request runs at once (it must never wait for itself).
    virtual int StoreRequest(const char* name, void* const* args) = 0;

    // An idle poll (IsIdlePollRequest) that waits for work: run on the window's thread at `due`
    // and again at every period after while it reads no rows and `wanted` (asked on the window's
    // thread) holds, without waking the caller in between. Answers as the request does once it
    // found rows (0) or could not read (kStoreReadFailed), and -1 when it was not run or is no
    // longer wanted, or when the window cannot keep such a poll (the caller then keeps the time).
    // A set `stop` takes the poll back at once, without waiting for the window's thread.
    virtual int PollUntilDue(const char* /*name*/, void* const* /*args*/, std::chrono::steady_clock::time_point /*due*/,
                             std::chrono::milliseconds /*period*/, std::function<bool()> /*wanted*/,
                             CNamedEvent& /*stop*/)
    {
        return -1;
    }

    // Progress of a worker's pass, shown by the window on its own thread; they never block the
    // caller and are dropped when the window is closed.
    virtual void ProgressText(const char* text) = 0;
    virtual void ProgressShow(int position, int count) = 0;
    virtual void ProgressHide() = 0;
};

// A worker's reference to its window: shared, so that a worker never holds a dangling window.
using MailWindowPtr = std::shared_ptr<IMailWindow>;
