// File work of the migration; see MigrationFiles_p.h.

#include "store/MigrationFiles_p.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>

namespace {

// Copies, hashes, syncs and deletes files through plain POSIX calls, so that the errno of a
// failing call can reach the caller. CopyNewFile and FileSha256 both pull a file through ReadSome
// in blocks of this size, the one into WriteAll, the other into an OpenSSL digest. Descriptors sit
// in FileDescriptor, whose destructor leaves errno alone. CopyNewFile syncs the new file's
// contents but not its directory entry; that takes a SyncDirectory call on the parent afterwards.
constexpr std::size_t kChunkBytes = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            // close may overwrite errno, and on an early return the caller reads errno after this
            // destructor has run.
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports the close's own failure (a delayed write error shows up here).
    bool Close()
    {
        const int fd = m_fd;
        // Forgotten before the close, so that the destructor cannot close the same number again;
        // by then another open may have been given it.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Reads up to `size` bytes, retrying interrupted reads; -1 on error, 0 at the end.
ssize_t ReadSome(int fd, unsigned char* buffer, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Carries on after short writes: if 4096 of 65536 bytes go out, the next round starts at byte 4096
// with 61440 left.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns zero sets no errno, so one is supplied; the caller would
            // otherwise read a stale value.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool FileSha256(const std::string& path, std::string& hexDigest)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (file.Get() < 0 || context == nullptr ||
        EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    std::array<unsigned char, kChunkBytes> buffer{};
    ssize_t n = 0;
    while ((n = ReadSome(file.Get(), buffer.data(), buffer.size())) > 0) {
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
            return false;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (n < 0 || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    // Touched only now, so a failed call leaves the caller's string as it was. A digest byte 0xAF
    // is appended as "af", high half first.
    hexDigest.clear();
    for (unsigned int i = 0; i < length; ++i) {
        hexDigest += kHex[digest[i] >> 4];
        hexDigest += kHex[digest[i] & 0x0F];
    }
    return true;
}

bool CopyNewFile(const std::string& from, const std::string& to)
{
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Get() < 0) {
        return false;
    }
    // O_EXCL refuses a path that already exists. The return below comes before the unlink, so a
    // file that was there earlier stays in place.
    FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (target.Get() < 0) {
        return false;
    }
    std::array<unsigned char, kChunkBytes> buffer{};
    bool copied = true;
    ssize_t n = 0;
    while (copied && (n = ReadSome(source.Get(), buffer.data(), buffer.size())) > 0) {
        copied = WriteAll(target.Get(), buffer.data(), static_cast<std::size_t>(n));
    }
    // n is 0 only when the source was read to its end; a read error leaves -1 and a failed write
    // leaves the block's size. An empty source passes and gives an empty file.
    copied = copied && n == 0 && ::fsync(target.Get()) == 0;
    // Close stands first so that it runs whatever happened before. With the operands swapped, a
    // failed copy would leave the close to the destructor, after the unlink.
    copied = target.Close() && copied;
    if (!copied) {
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
    }
    return copied;
}

bool SyncDirectory(const std::string& dir)
{
    FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory.Get() >= 0 && ::fsync(directory.Get()) == 0 && directory.Close();
}

void RemoveWorkFiles(const std::string& workPath)
{
    ::unlink(workPath.c_str());
    ::unlink((workPath + "-journal").c_str());
}

void RemoveStaleSuperJournals(const std::string& storePath)
{
    // The copy's journal, gone now, was the only one naming a super-journal of the store: the
    // store itself is only read in that transaction, so it never has a journal of its own there.
    const std::filesystem::path store(storePath);
    // SQLite names a super-journal after the database file plus "-mj" and more characters, so for
    // "memora.mdb" the prefix is "memora.mdb-mj"; "memora.mdb-journal" does not match.
    const std::string prefix = store.filename().string() + "-mj";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(store.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().rfind(prefix, 0) == 0) {
            ::unlink(entry->path().c_str());
        }
    }
}

bool IsDiskFullError(const std::string& engineError)
{
    // sqlite3_errmsg's fixed text for SQLITE_FULL.
    return engineError.find("database or disk is full") != std::string::npos;
}
