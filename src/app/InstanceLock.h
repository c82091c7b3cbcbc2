#pragma once
// CInstanceLock: only one copy of the program runs per installation. The lock is an flock on a
// file in the var directory, so the kernel releases it when the holder ends in any way (a copy
// killed with SIGKILL never blocks the next start) and tests with a directory of their own do not
// meet a running program.

#include <string>

enum class InstanceLockResult {
    Acquired,
    HeldByOther,  // another copy holds the lock
    Failed,       // the lock file cannot be created or opened
};

class CInstanceLock {
public:
    // The lock's file in `varDir`: "ミルファ.lock".
    static std::string LockFile(const std::string& varDir);

    CInstanceLock() = default;
    ~CInstanceLock();  // releases the lock
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Tries to take the lock without waiting.
    [[nodiscard]] InstanceLockResult Acquire(const std::string& lockFile);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
