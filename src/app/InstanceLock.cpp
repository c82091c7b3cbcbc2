#include "app/InstanceLock.h"

#include "store/StoreFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

std::string CInstanceLock::LockFile(const std::string& varDir) { return JoinStorePath(varDir, "ミルファ.lock"); }

CInstanceLock::~CInstanceLock() { Release(); }

InstanceLockResult CInstanceLock::Acquire(const std::string& lockFile)
{
    Release();
    // O_CLOEXEC: a program started from here must not inherit, and so keep, the lock.
    // Read-only and open to the group: every member of an installation's group must be able to
    // take the lock, whoever started memora first (flock needs no write access).
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        return InstanceLockResult::Failed;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLockResult::HeldByOther : InstanceLockResult::Failed;
    }
    m_fd = fd;
    return InstanceLockResult::Acquired;
}

void CInstanceLock::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);  // closing the only descriptor drops the flock
        m_fd = -1;
    }
}
