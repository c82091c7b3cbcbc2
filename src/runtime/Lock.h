#pragma once
// The library's lock: a recursive critical section. Recursive because CStrList::RemoveAt takes
// its list's lock a second time when removing the last element clears the list.

#include <mutex>

class CLock {
public:
    CLock() = default;
    virtual ~CLock() = default;
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    virtual void Lock();
    virtual void Unlock();

private:
    std::recursive_mutex m_section;
};

// Scoped holder for a CLock.
class CLockGuard {
public:
    explicit CLockGuard(CLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CLockGuard() { m_lock.Unlock(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CLock& m_lock;
};
