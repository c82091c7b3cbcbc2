// The real program idle on its card wait screen (simulated reader, no card, 50 users and 100,000
// messages with nothing due) beside its floor, a bare Qt program that shows one window and stats a
// file every 200 ms (bare_qt_idle): both run at the same time on the same display, an Xvfb of the
// benchmark's own when Xvfb is installed (else Qt's offscreen platform). The idle screen's three
// mail workers run, as in the office.
//
// Counters over the same window of time, for each program: CPU time as a share of one core,
// wake-ups of its window thread per second (for memora also those of its other threads: the mail
// workers sleep while nothing is due), resident memory at the end; and
// cpu_ratio, the program's CPU time over the bare program's.
//
// The window is 60 s for the figure we quote; CI runs a short one. Set
// MEMORA_BENCH_APP_IDLE_SECONDS to choose it (default 5).

#include "BenchInstall.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kDefaultSeconds = 5;
constexpr int kUsers = 50;
constexpr int kMessages = 100'000;
// Start-up (key derivation, first screen) is over well within this; the window starts after it.
constexpr auto kSettleTime = std::chrono::seconds(3);

int WindowSeconds()
{
    const char* text = std::getenv("MEMORA_BENCH_APP_IDLE_SECONDS");
    const int seconds = text ? std::atoi(text) : kDefaultSeconds;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

// Starts argv[0] with the environment plus `extra` ("NAME=value" entries); 0 when it cannot.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            const posix_spawn_file_actions_t* files = nullptr)
{
    std::vector<std::string> env(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawn(&pid, args[0].c_str(), files, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

void End(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// An X server of the benchmark's own, on the first free display; none when Xvfb is missing.
class CXvfb {
public:
    CXvfb()
    {
        if (::access(kXvfb, X_OK) != 0) {
            return;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, fds[1], 3);
        m_pid = Spawn({kXvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"}, {}, &files);
        posix_spawn_file_actions_destroy(&files);
        ::close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        char c = 0;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            m_display = ":" + number;
        }
    }
    ~CXvfb() { End(m_pid); }
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    // What the programs' environment needs to show their windows.
    std::vector<std::string> Environment() const
    {
        if (m_display.empty()) {
            return {"QT_QPA_PLATFORM=offscreen"};
        }
        return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + m_display};
    }

private:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    pid_t m_pid = 0;
    std::string m_display;
};

// What /proc tells of a process: CPU time (all its threads), how often its main thread went to
// sleep (voluntary context switches: one per wake-up; preemption by a busy machine is not counted)
// and its resident memory.
struct ProcessSample {
    double cpuSeconds = -1;
    long long mainThreadSwitches = -1;
    long long otherThreadSwitches = 0;  // the mail workers and Qt's own threads
    double residentMiB = -1;
};

long long StatusNumber(const std::string& path, const std::string& key)
{
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return -1;
}

ProcessSample Sample(pid_t pid)
{
    ProcessSample sample;
    const std::string dir = "/proc/" + std::to_string(pid);
    // The scheduler's run time of every thread, in ns: /proc/<pid>/stat counts in 10 ms ticks,
    // too coarse for a program that needs a few ms a second.
    DIR* tasks = ::opendir((dir + "/task").c_str());
    if (tasks == nullptr) {
        return sample;
    }
    long long runNs = 0;
    const std::string mainTask = std::to_string(pid);
    while (const dirent* entry = ::readdir(tasks)) {
        long long taskNs = 0;
        const std::string task = dir + "/task/" + entry->d_name;
        if (entry->d_name[0] != '.' && (std::ifstream(task + "/schedstat") >> taskNs)) {
            runNs += taskNs;
            if (entry->d_name != mainTask) {
                sample.otherThreadSwitches += std::max(0LL, StatusNumber(task + "/status", "voluntary_ctxt_switches"));
            }
        }
    }
    ::closedir(tasks);
    const std::string mainThread = dir + "/task/" + std::to_string(pid) + "/status";
    sample.mainThreadSwitches = StatusNumber(mainThread, "voluntary_ctxt_switches");
    sample.residentMiB = static_cast<double>(StatusNumber(dir + "/status", "VmRSS")) / 1024.0;
    if (sample.mainThreadSwitches >= 0) {
        sample.cpuSeconds = static_cast<double>(runNs) / 1e9;
    }
    return sample;
}

void BM_IdleProgramOnCardWaitBesideBareQt(benchmark::State& state)
{
    CBenchInstall install;
    if (!install.IsReady() || !install.AddBoard(kUsers, kMessages)) {
        state.SkipWithError("cannot make the installation");
        return;
    }
    const CXvfb display;
    const int seconds = WindowSeconds();
    for (auto _ : state) {
        const pid_t memora = Spawn({install.Program()}, display.Environment());
        const pid_t bare = Spawn({MEMORA_BARE_QT, install.Base() + "/var/simcard"}, display.Environment());
        std::this_thread::sleep_for(kSettleTime);
        const ProcessSample memoraBefore = Sample(memora);
        const ProcessSample bareBefore = Sample(bare);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const ProcessSample memoraAfter = Sample(memora);
        const ProcessSample bareAfter = Sample(bare);
        End(memora);
        End(bare);
        if (memora == 0 || bare == 0 || memoraBefore.cpuSeconds < 0 || memoraAfter.cpuSeconds < 0 ||
            bareBefore.cpuSeconds < 0 || bareAfter.cpuSeconds < 0) {
            state.SkipWithError("a program did not start or ended by itself");
            return;
        }
        const double memoraCpu = memoraAfter.cpuSeconds - memoraBefore.cpuSeconds;
        const double bareCpu = bareAfter.cpuSeconds - bareBefore.cpuSeconds;
        state.counters["memora_cpu_percent"] = 100.0 * memoraCpu / seconds;
        state.counters["bare_qt_cpu_percent"] = 100.0 * bareCpu / seconds;
        state.counters["cpu_ratio"] = bareCpu > 0 ? memoraCpu / bareCpu : 0;
        state.counters["memora_wakeups_per_s"] =
            static_cast<double>(memoraAfter.mainThreadSwitches - memoraBefore.mainThreadSwitches) / seconds;
        state.counters["bare_qt_wakeups_per_s"] =
            static_cast<double>(bareAfter.mainThreadSwitches - bareBefore.mainThreadSwitches) / seconds;
        // A thread that ends within the window would make this fall; none does while idle.
        state.counters["memora_other_threads_wakeups_per_s"] =
            static_cast<double>(memoraAfter.otherThreadSwitches - memoraBefore.otherThreadSwitches) / seconds;
        state.counters["memora_resident_MiB"] = memoraAfter.residentMiB;
        state.counters["bare_qt_resident_MiB"] = bareAfter.residentMiB;
        state.counters["window_s"] = seconds;
        state.counters["xvfb"] = display.Environment().size() > 1 ? 1 : 0;
    }
}
BENCHMARK(BM_IdleProgramOnCardWaitBesideBareQt)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
