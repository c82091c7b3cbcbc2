/*
 * Simulates a card reader with a one-line text file that one process writes and another may poll.
 * WriteSimCardState replaces the file as a whole with "put" and an IDm, "remove" or "fail"; Poll
 * turns that line into a reading. Poll checks the file's metadata each time and parses it again
 * only when that changed, otherwise it repeats the reading it kept. A missing file is an empty
 * reader, not an error.
 */
#include "card/SimCardBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>

namespace {

// Read and written by the installation's group, as the store is.
constexpr mode_t kStateFileMode = 0660;

// Takes both letter cases and gives -1 for anything else, which IsIdmText relies on.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= 'A' && upper <= 'F') {
        return upper - 'A' + 10;
    }
    return -1;
}

CardPoll ParseState(const std::string& line)
{
    CardPoll poll;
    if (line == "remove") {
        poll.state = CardPollState::NoCard;
    } else if (line == "fail") {
        poll.state = CardPollState::Error;
    } else if (line.rfind("put ", 0) == 0 && IsIdmText(line.substr(4))) {
        poll.state = CardPollState::Card;
        for (std::size_t i = 0; i < poll.idm.size(); ++i) {
            // The digits start after the 4 characters of "put ". For i = 1 they are line[6] and
            // line[7], and "FE" gives 15 * 16 + 14 = 254. IsIdmText has already ruled out a -1 and
            // a short line.
            poll.idm[i] = static_cast<std::uint8_t>(HexValue(line[4 + 2 * i]) * 16 + HexValue(line[5 + 2 * i]));
        }
    } else {
        poll.state = CardPollState::Error;  // a state nobody wrote: the reader is broken
    }
    return poll;
}

}  // namespace

std::string SimCardStateFile(const std::string& varDir)
{
    // An empty directory gives the relative name "simcard", not a file in the root.
    if (varDir.empty() || varDir.back() == '/') {
        return varDir + "simcard";
    }
    return varDir + "/simcard";
}

bool IsIdmText(const std::string& text)
{
    // Two digits for each of the 8 IDm bytes.
    if (text.size() != 16) {
        return false;
    }
    for (const char c : text) {
        if (HexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

bool WriteSimCardState(const std::string& stateFile, SimCardAction action, const std::string& idm)
{
    std::string line;
    switch (action) {
    case SimCardAction::Put:
        // Checked before any file is touched, so a bad IDm leaves the present state as it was.
        if (!IsIdmText(idm)) {
            return false;
        }
        line = "put " + idm;
        break;
    case SimCardAction::Remove:
        line = "remove";
        break;
    case SimCardAction::Fail:
        line = "fail";
        break;
    }
    line += '\n';
    // Lies in the same directory, as rename works only within one file system; the process id
    // keeps two writing processes apart.
    const std::string temp = stateFile + ".new." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kStateFileMode);
    if (fd < 0) {
        return false;
    }
    // Set again past the umask: the boards of every member of the installation's group read the
    // card, whoever laid it.
    const bool shared = ::fchmod(fd, kStateFileMode) == 0;
    const bool written = shared && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Closed even when the write failed, so the descriptor does not leak.
    const bool closed = ::close(fd) == 0;
    // The rename swaps the file in one step, so a poll finds the old line or the new one, never
    // half of one.
    if (!written || !closed || ::rename(temp.c_str(), stateFile.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

CSimCardBackend::CSimCardBackend(std::string stateFile) : m_stateFile(std::move(stateFile))
{
    m_state.state = CardPollState::NoCard;
}

CardOpenResult CSimCardBackend::Open() { return CardOpenResult::Ok; }

CardPoll CSimCardBackend::Poll()
{
    struct stat st {};
    if (::stat(m_stateFile.c_str(), &st) != 0) {
        // No file has size -1, so one that appears later is read even if its other values match
        // the old ones.
        m_inode = 0;
        m_size = -1;
        CardPoll empty;
        empty.state = CardPollState::NoCard;
        return empty;
    }
    const long long mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // A new file is made beside the old one and so has another inode, which shows a replacement
    // even when size and time are equal.
    if (st.st_ino == m_inode && st.st_dev == m_device && mtimeNs == m_mtimeNs && st.st_size == m_size) {
        return m_state;
    }
    std::ifstream in(m_stateFile);
    std::string line;
    // An empty file ends here too. The remembered metadata stays untouched, so this failure is not
    // kept as the reading.
    if (!in || !std::getline(in, line)) {
        CardPoll broken;
        broken.state = CardPollState::Error;
        return broken;  // read again at the next poll
    }
    // These values were taken before the read. If the file is replaced in between, they no longer
    // match at the next poll and it is read again.
    m_inode = st.st_ino;
    m_device = st.st_dev;
    m_mtimeNs = mtimeNs;
    m_size = st.st_size;
    m_state = ParseState(line);
    return m_state;
}

bool CSimCardBackend::Close() { return true; }
