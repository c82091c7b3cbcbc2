#include "runtime/Thread.h"

#include <system_error>

namespace {

// The CThread whose body runs on this thread, so that Stop and Start called from Run never wait
// for themselves.
thread_local CThread* t_current = nullptr;

} // namespace

CThread::CThread()
{
    m_finished.Set();
    m_stop.Set();
    m_threadHandle.Set();
}

CThread::~CThread()
{
    Stop();
    m_quit.Set();
}

bool CThread::Start()
{
    if (t_current == this)
        return true;
    std::lock_guard<std::mutex> owner(m_ownerLock);
    if (m_threadHandle.Wait(0) != kWaitSignalled)
        return true;
    // The previous body has ended; its thread only has to return.
    if (m_thread.joinable())
        m_thread.join();

    // kCreated until the body begins, so a Stop in between keeps Run from being called at all.
    const int previous = m_state.exchange(kCreated);
    m_threadHandle.Reset();
    try {
        m_thread = std::thread(&CThread::Body, this);
    } catch (const std::system_error&) {
        m_state.exchange(previous);
        m_threadHandle.Set();
        return false;
    }
    return true;
}

void CThread::Body()
{
    t_current = this;
    bool begun = false;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_state.load() == kCreated) {
            m_state.exchange(kRunning);
            m_stop.Reset();
            m_started.Set();
            begun = true;
        }
    }
    if (begun)
        Run();
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_stop.Set();
        m_state.exchange(kStopped);
        m_finished.Set();
        m_threadHandle.Set();
    }
    t_current = nullptr;
}

void CThread::RequestStop()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    const bool runningUnasked = m_state.exchange(kStopped) == kRunning && m_stop.Wait(0) != kWaitSignalled;
    if (runningUnasked)
        m_finished.Reset();
    m_stop.Set();
}

void CThread::Stop()
{
    if (t_current == this) {
        RequestStop();
        return;
    }
    std::lock_guard<std::mutex> owner(m_ownerLock);
    RequestStop();
    // Joining covers every case: a body that has ended or never began returns at once, a running
    // one returns when Run does, and nothing of the body touches the object after the join.
    if (m_thread.joinable())
        m_thread.join();
}

bool CThread::IsRunning()
{
    return m_threadHandle.Wait(0) != kWaitSignalled && m_stop.Wait(0) != kWaitSignalled;
}
