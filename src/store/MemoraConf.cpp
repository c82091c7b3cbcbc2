// Reading and creating memora.conf.

#include "store/MemoraConf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// Strips blanks and tabs only. A trailing carriage return is not covered, so the parser removes it
// beforehand.
std::string TrimSpaces(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// What a read refuses: an unknown backend, a server without its connection text, a file store
// without its password.
bool IsComplete(const MemoraConf& conf)
{
    if (UsesStoreServer(conf)) {
        return !conf.conninfo.empty();
    }
    // An empty backend counts as sqlcipher. Any other name that is not the server backend fails
    // here, even with a password set.
    return (conf.storeBackend.empty() || conf.storeBackend == kStoreBackendSqlCipher) && !conf.password.empty();
}

}  // namespace

ConfStatus ReadMemoraConf(const std::string& path, MemoraConf& conf)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The stream does not tell why it failed to open, so access() is asked. errno is read only
        // after access() has failed, since a successful call leaves it unspecified.
        return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT ? ConfStatus::Missing
                                                                     : ConfStatus::Unreadable;
    }
    return ParseMemoraConf(in, conf);
}

ConfStatus ParseMemoraConf(std::istream& in, MemoraConf& conf)
{
    // Values collect in a local copy, so a refusal halfway through leaves the caller's conf
    // untouched.
    MemoraConf read;
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        // getline stops at "\n" only. Without this, a file with CRLF line ends would give a
        // password ending in "\r".
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string trimmed = TrimSpaces(line);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') {
            continue;
        }
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            section = TrimSpaces(trimmed.substr(1, trimmed.size() - 2));
            continue;
        }
        // Splits the raw line, not the trimmed one, to keep spaces at the end of a password:
        // "password=a=b " yields "a=b ".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return ConfStatus::Invalid;
        }
        const std::string key = TrimSpaces(line.substr(0, equals));
        const std::string value = line.substr(equals + 1);
        // The password is the one value taken untrimmed. A repeated key overwrites the earlier
        // value, and unknown keys or sections are ignored.
        if (section == "store" && key == "password") {
            read.password = value;
        } else if (section == "store" && key == "backend") {
            read.storeBackend = TrimSpaces(value);
        } else if (section == "store" && key == "conninfo") {
            read.conninfo = TrimSpaces(value);
        } else if (section == "store" && key == "passfile") {
            read.passfile = TrimSpaces(value);
        } else if (section == "card" && key == "backend") {
            read.cardBackend = TrimSpaces(value);
        } else if (section == "screen" && key == "keep_awake") {
            read.keepAwake = TrimSpaces(value);
        }
    }
    // The loop ends at end of file and on a read error alike; bad() tells them apart, so a partly
    // read file is not judged by its content.
    if (in.bad()) {
        return ConfStatus::Unreadable;
    }
    if (!IsComplete(read)) {
        return ConfStatus::Invalid;
    }
    conf = read;
    return ConfStatus::Ok;
}

std::string MemoraConfText(const MemoraConf& conf)
{
    std::ostringstream text;
    text << "# memora installation settings. Keep this file private (mode 0600):\n"
         << "# it holds the password of the store files in data/.\n"
         << "[store]\n";
    if (!conf.password.empty()) {
        text << "password=" << conf.password << "\n";
    }
    // These keys must follow [store] directly, before another section header is written, or the
    // parser would file them under the wrong section.
    for (const auto& [key, value] : {std::pair{"backend", &conf.storeBackend}, std::pair{"conninfo", &conf.conninfo},
                                     std::pair{"passfile", &conf.passfile}}) {
        if (!value->empty()) {
            text << key << "=" << *value << "\n";
        }
    }
    if (!conf.cardBackend.empty()) {
        text << "[card]\nbackend=" << conf.cardBackend << "\n";
    }
    if (!conf.keepAwake.empty()) {
        text << "[screen]\nkeep_awake=" << conf.keepAwake << "\n";
    }
    return text.str();
}

ConfStatus WriteMemoraConf(const std::string& path, const MemoraConf& conf)
{
    // A line break inside a value would end it early and make the rest parse as a line of its own.
    // Checking first means a refused conf creates no file.
    if (!IsComplete(conf) || HasLineBreak(conf.password) || HasLineBreak(conf.cardBackend) ||
        HasLineBreak(conf.keepAwake) || HasLineBreak(conf.storeBackend) || HasLineBreak(conf.conninfo) ||
        HasLineBreak(conf.passfile)) {
        return ConfStatus::Invalid;
    }
    const std::string content = MemoraConfText(conf);

    // O_EXCL makes the existence check and the creation one step, and the file is private from the
    // moment it appears.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? ConfStatus::Exists : ConfStatus::Failed;
    }
    std::size_t written = 0;
    while (written < content.size()) {
        // write() may take fewer bytes than asked, so each round continues after those already
        // written.
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Leaves the loop with written short of the size, which the check below turns into Failed.
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == content.size() && ::fsync(fd) == 0;
    ::close(fd);
    // O_EXCL guarantees that this call created the file, so removing it cannot destroy an earlier
    // one. Left in place, it would make the next attempt answer Exists.
    if (!ok) {
        ::unlink(path.c_str());
        return ConfStatus::Failed;
    }
    return ConfStatus::Ok;
}

bool UsesStoreServer(const MemoraConf& conf) { return conf.storeBackend == kStoreBackendPostgres; }

MdbServer StoreServerOf(const MemoraConf& conf) { return {conf.conninfo, conf.passfile}; }
