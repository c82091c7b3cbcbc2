#include "peers/PeerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace peers {
namespace {

// A server asked to stop ends within milliseconds; a loaded CI machine gets a few seconds.
constexpr auto kStopLimit = std::chrono::seconds(5);
// A server that accepted the connection sends its greeting at once; a loaded machine gets a second.
constexpr int kGreetingPollMs = 1000;

bool WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Every process whose command line holds the marker (our temporary directory, so only helpers a
// fixture started) gets SIGKILL: daemons may detach helpers from their process group.
void KillByCommandLine(const std::string& marker)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 1 || pid == getpid()) {
            continue;
        }
        std::string commandLine = ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
        for (char& c : commandLine) {
            c = c == '\0' ? ' ' : c;
        }
        if (commandLine.find(marker) != std::string::npos) {
            kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    closedir(proc);
}

// Closes every descriptor from first on except keep, so that a child holds none of the test's
// sockets (a test waiting for a peer to close must not be fooled by a copy in a server).
void CloseDescriptorsFrom(int first, int keep)
{
    if (keep >= first) {
        if (keep > first) {
            close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0);
        }
        close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    } else {
        close_range(static_cast<unsigned>(first), ~0U, 0);
    }
}

// Starts argv with stdin from /dev/null and output appended to logPath; -1 on failure. With
// ownGroup the child leads a new process group.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath, bool ownGroup)
{
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup) {
            setpgid(0, 0);
        }
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(log, 1);
        dup2(log, 2);
        CloseDescriptorsFrom(3, -1);
        execv(args[0], args.data());
        _exit(127);
    }
    close(log);
    return pid;
}

} // namespace

std::string MakeTempDir(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
        return std::string();
    }
    return pattern;
}

void RemoveTree(const std::string& path)
{
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

int ProbeFreePort(int socketType)
{
    const int fd = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

RunAccount ServerAccount()
{
    const passwd* user = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
    if (user == nullptr) {
        return {};
    }
    const group* entry = getgrgid(user->pw_gid);
    return {user->pw_name, entry != nullptr ? entry->gr_name : std::to_string(user->pw_gid), user->pw_uid, user->pw_gid};
}

bool HandOver(const std::string& path)
{
    if (geteuid() != 0) {
        return true;
    }
    const RunAccount account = ServerAccount();
    return !account.user.empty() && chown(path.c_str(), account.uid, account.gid) == 0;
}

bool Greets(int port, const std::string& prefix)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry{fd, POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && poll(&entry, 1, kGreetingPollMs) > 0 && read(fd, &c, 1) == 1) {
            line += c;
        }
    }
    close(fd);
    return line.compare(0, prefix.size(), prefix) == 0;
}

bool RunProgram(const std::vector<std::string>& argv, const std::string& logPath)
{
    const pid_t pid = Spawn(argv, logPath, false);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CPeerProcess::~CPeerProcess()
{
    Stop();
}

bool CPeerProcess::Start(const std::vector<std::string>& argv, const std::string& logPath, const std::string& marker)
{
    Stop();
    if (marker.empty()) {
        return false;
    }
    const pid_t pid = Spawn(argv, logPath, true);
    if (pid < 0) {
        return false;
    }
    setpgid(pid, pid);  // also here, so that the group exists before Stop may signal it
    m_pid = pid;
    m_marker = marker;

    // The watchdog holds the read end of a pipe whose write end only this process holds: when the
    // test program dies, the read ends and the watchdog takes the server down and removes the
    // temporary directory (the marker).
    int link[2];
    if (pipe2(link, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    const pid_t watchdog = fork();
    if (watchdog == 0) {
        // Out of the test's process group and deaf to the signals that end a test run, so that
        // whatever kills the test leaves the watchdog to clean up.
        setpgid(0, 0);
        for (const int signalNumber : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) {
            signal(signalNumber, SIG_IGN);
        }
        CloseDescriptorsFrom(3, link[0]);
        char byte = 0;
        while (read(link[0], &byte, 1) != 0 && errno == EINTR) {
        }
        kill(-pid, SIGTERM);
        sleep(1);
        kill(-pid, SIGKILL);
        execl("/bin/rm", "rm", "-rf", marker.c_str(), static_cast<char*>(nullptr));
        _exit(0);
    }
    close(link[0]);
    if (watchdog < 0) {
        close(link[1]);
        Stop();
        return false;
    }
    m_watchdog = watchdog;
    m_link = link[1];  // never written: its close by the kernel at our death is the signal
    return true;
}

bool CPeerProcess::IsRunning()
{
    return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void CPeerProcess::Stop()
{
    if (m_watchdog > 0) {
        kill(m_watchdog, SIGKILL);
        waitpid(m_watchdog, nullptr, 0);
        m_watchdog = -1;
    }
    if (m_link >= 0) {
        close(m_link);
        m_link = -1;
    }
    if (m_pid > 0) {
        kill(-m_pid, SIGTERM);
        if (!WaitForExit(m_pid, kStopLimit)) {
            kill(-m_pid, SIGKILL);
            WaitForExit(m_pid, kStopLimit);
        }
        kill(-m_pid, SIGKILL);
        m_pid = -1;
    }
    if (!m_marker.empty()) {
        KillByCommandLine(m_marker);
        m_marker.clear();
    }
}

} // namespace peers
