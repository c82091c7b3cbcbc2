#pragma once
// A small tmpfs on a directory, to fill to the brim: the store on a full disk. It is mounted in a
// mount namespace of the calling thread's own, so nothing of it reaches the machine; that needs
// root (CAP_SYS_ADMIN), as in CI. Files are opened on that thread (or on threads it starts
// afterwards): other threads of the process do not see the mount.
//
//     CSmallDisk disk;
//     ASSERT_TRUE(disk.Mount(dir)) << disk.GetError();   // before anything is put into dir
//     ... copy the store into dir ...
//     ASSERT_TRUE(disk.Fill()) << disk.GetError();       // not one byte left
//     ASSERT_TRUE(disk.Free(64 * 1024));                  // room for small writes again

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class CSmallDisk {
public:
    static constexpr std::size_t kDefaultBytes = 2 * 1024 * 1024;

    CSmallDisk() = default;
    ~CSmallDisk()
    {
        if (m_filler >= 0) {
            ::close(m_filler);
        }
        // Lazily: files of the test may still be open on it.
        if (!m_dir.empty()) {
            ::umount2(m_dir.c_str(), MNT_DETACH);
        }
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    bool Mount(const std::string& dir, std::size_t bytes = kDefaultBytes)
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            return Fail("unshare(CLONE_NEWNS) (needs root)");
        }
        // Mounts made here must not leak back into the machine's namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return Fail("making / private");
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            return Fail("tmpfs on " + dir);
        }
        m_dir = dir;
        return true;
    }

    // Writes a filler file until the disk takes not one byte more.
    bool Fill()
    {
        m_filler = ::open((m_dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_filler < 0) {
            return Fail("creating the filler");
        }
        const std::vector<char> block(4096, 'f');
        for (std::size_t chunk = block.size(); chunk > 0; chunk /= 2) {
            ssize_t written;
            while ((written = ::write(m_filler, block.data(), chunk)) > 0) {
                m_size += static_cast<std::size_t>(written);
            }
            if (written < 0 && errno != ENOSPC) {
                return Fail("writing the filler");
            }
        }
        return true;
    }

    // Gives back that many bytes of the filler (all of it, when it is smaller).
    bool Free(std::size_t bytes)
    {
        m_size = bytes < m_size ? m_size - bytes : 0;
        return ::ftruncate(m_filler, static_cast<off_t>(m_size)) == 0 || Fail("shortening the filler");
    }

    const std::string& GetError() const { return m_error; }

private:
    bool Fail(const std::string& what)
    {
        m_error = what + ": " + std::strerror(errno);
        return false;
    }

    std::string m_dir;
    std::string m_error;
    int m_filler = -1;
    std::size_t m_size = 0;
};
