#pragma once
// CThread: runs the virtual Run on a thread of its own, which can be asked to stop and is waited
// for. Calling order: construct, Start, and later destroy (which stops).
//
// Run loops while IsRunning() and sleeps by waiting on the stop event together with whatever
// else wakes it, for example:
//     WaitForAny({GetThreadHandle(), GetStopEvent(), &m_tick}, kNoTimeLimit)
// A derived class must call Stop() first thing in its own destructor: Run is virtual and uses
// the derived members, which die before ~CThread runs. The object must not be destroyed from its
// own thread (the join would wait for itself; std::thread then ends the process).

#include "runtime/NamedEvent.h"

#include <atomic>
#include <mutex>
#include <thread>

class CThread {
public:
    enum State : int { kCreated = 0, kRunning = 1, kStopped = 2 };

    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the body on a new thread unless one is held already. False when the thread could not
    // be created; the stop event then stays set and IsRunning() stays false.
    bool Start();
    // Asks the body to stop and waits until its thread has ended; returns at once when nothing
    // runs. Called from Run itself it only asks (IsRunning() turns false) and returns without
    // waiting; the body ends when Run returns.
    void Stop();
    // True while the body runs and no stop was asked; tested without waiting.
    bool IsRunning();

    // Set to ask the thread to stop and whenever no body runs.
    CNamedEvent* GetStopEvent() { return &m_stop; }
    // Signalled while no body is held: before Start and once the body has ended. Never signalled
    // inside Run, so Run may wait on it beside the stop event.
    CNamedEvent* GetThreadHandle() { return &m_threadHandle; }

protected:
    // The work of the thread; returns when the thread is to end.
    virtual void Run() = 0;

private:
    void Body();
    void RequestStop();  // the state change and the stop event of a stop request

    std::atomic<int> m_state{kCreated};
    // Destroyed in the order stop, finished, started, quit.
    CNamedEvent m_quit;      // set by the destructor after the thread has stopped
    CNamedEvent m_started;   // set when the body begins
    CNamedEvent m_finished;  // set when the body has ended, and at construction
    CNamedEvent m_stop;
    CNamedEvent m_threadHandle;
    std::mutex m_stateLock;  // makes the body's begin and end atomic against a stop request
    std::mutex m_ownerLock;  // serialises Start and Stop of other threads, which own m_thread
    std::thread m_thread;
};
