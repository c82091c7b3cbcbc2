#pragma once
// The pieces the fixtures that run real servers are made of (see CServerPeer for how they fit
// together): a temporary directory, a free loopback port, the account the servers' unprivileged
// parts run as, a check for a server's greeting, and CPeerProcess, a daemon in a process group of
// its own that is always stopped — by Stop, by the destructor, or, when the test program dies
// first, by a small watchdog process.

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace peers {

// Creates a fresh directory /tmp/<prefix>XXXXXX (mode 0755, so that the servers' unprivileged
// processes can enter it); "" on failure.
std::string MakeTempDir(const char* prefix);
void RemoveTree(const std::string& path);

// A port on 127.0.0.1 that was free a moment ago for the socket type (SOCK_STREAM for TCP,
// SOCK_DGRAM for UDP); 0 when none could be found.
int ProbeFreePort(int socketType);
inline int ProbeFreeTcpPort() { return ProbeFreePort(SOCK_STREAM); }

bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The account that the servers' unprivileged processes and mail files use: "nobody" when the
// tests run as root (the servers refuse to run their logins as root), else the current user.
struct RunAccount {
    std::string user;
    std::string group;
    uid_t uid = 0;
    gid_t gid = 0;
};
RunAccount ServerAccount();
// Gives path to the server account (a no-op unless the tests run as root).
bool HandOver(const std::string& path);

// Runs argv (argv[0] a path) to its end with output to logPath; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string& logPath);


class CPeerProcess {
public:
    CPeerProcess() = default;
    ~CPeerProcess();
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // Starts argv (argv[0] a path) in a new process group with stdin from /dev/null and output to
    // logPath. marker is a text found in the command line of the server and of every helper it
    // runs (its temporary directory); the watchdog removes that directory if the test dies.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath, const std::string& marker);
    // True while the server process has not ended.
    bool IsRunning();
    // SIGTERM to the group, up to a few seconds' wait, then SIGKILL; then every process left in
    // the group or whose command line holds the marker. Safe to call twice.
    void Stop();

private:
    pid_t m_pid = -1;
    pid_t m_watchdog = -1;
    int m_link = -1;  // write end of the watchdog's pipe
    std::string m_marker;
};

// Connects once to 127.0.0.1:port; true when the server's first line begins with prefix.
bool Greets(int port, const std::string& prefix);

} // namespace peers
