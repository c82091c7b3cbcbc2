// Raw-key cache for store files; see MdbKey_p.h for why it exists.

#include "store/MdbKey_p.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace {

// SQLCipher 3's defaults for a passphrase key; a file keyed otherwise falls back to the passphrase.
constexpr int kKdfIterations = 64000;
// Written as hex digits this makes 64 of them, the shorter of the two lengths IsRawKeyText
// accepts.
constexpr int kKeyBytes = 32;

std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

// Both users below hold CacheLock() for the whole access. The salt is part of the key because one
// password gives another raw key for another salt; entries stay until the process ends.
std::map<std::pair<std::string, MdbSalt>, std::string>& Cache()
{
    static std::map<std::pair<std::string, MdbSalt>, std::string> cache;
    return cache;
}

}  // namespace

bool IsRawKeyText(const std::string& password)
{
    // Three characters are not digits, the x and the two quotes, so a text of 67 characters has 64
    // digits and one of 99 has 96. A text shorter than 3 counts as 0 digits and is refused before
    // password[0] is looked at.
    const std::size_t digits = password.size() < 3 ? 0 : password.size() - 3;
    if ((digits != 64 && digits != 96) || (password[0] != 'x' && password[0] != 'X') ||
        password[1] != '\'' || password.back() != '\'') {
        return false;
    }
    for (std::size_t i = 2; i < password.size() - 1; ++i) {
        // Without the cast a byte from 0x80 up could reach isxdigit as a negative number, which is
        // undefined.
        if (std::isxdigit(static_cast<unsigned char>(password[i])) == 0) {
            return false;
        }
    }
    return true;
}

MdbSaltRead ReadMdbSalt(const std::string& path, MdbSalt& salt)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? MdbSaltRead::Missing : MdbSaltRead::Unreadable;
    }
    std::size_t got = 0;
    // One read may deliver fewer bytes than asked for, so reading goes on until the salt is full.
    // End of file and a read error both end the loop early and answer TooShort.
    while (got < salt.size()) {
        const ssize_t n = ::read(fd, salt.data() + got, salt.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got < salt.size() ? MdbSaltRead::TooShort : MdbSaltRead::Ok;
}

std::optional<std::string> RememberedKeyText(const std::string& password, const MdbSalt& salt)
{
    const std::lock_guard<std::mutex> guard(CacheLock());
    const auto it = Cache().find({password, salt});
    if (it == Cache().end()) {
        return std::nullopt;
    }
    // The copy is made while the lock is held, since RememberKeyText may replace the entry from
    // another thread.
    return it->second;
}

std::string DeriveRawKey(const std::string& password, const MdbSalt& salt)
{
    unsigned char key[kKeyBytes];
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                               static_cast<int>(salt.size()), kKdfIterations, kKeyBytes, key) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "x'";
    for (const unsigned char byte : key) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    text += '\'';
    return text;
}

void RememberKeyText(const std::string& password, const MdbSalt& salt, const std::string& keyText)
{
    const std::lock_guard<std::mutex> guard(CacheLock());
    Cache()[{password, salt}] = keyText;
}
