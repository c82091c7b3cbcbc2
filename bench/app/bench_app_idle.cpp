// The real program idle on its card wait screen (offscreen, simulated reader, no card, no mail
// due): its CPU time as a share of one core over a window of time, and its resident memory at the
// end. The idle screen's three mail workers run, as in the office.
//
// The window is 60 s for the figure we quote; CI runs a short one. Set
// MEMORA_BENCH_APP_IDLE_SECONDS to choose it (default 5).

#include "BenchInstall.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kDefaultSeconds = 5;
// Start-up (key derivation, first screen) is over well within this; the window starts after it.
constexpr auto kSettleTime = std::chrono::seconds(2);

int WindowSeconds()
{
    const char* text = std::getenv("MEMORA_BENCH_APP_IDLE_SECONDS");
    const int seconds = text ? std::atoi(text) : kDefaultSeconds;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

// User + system CPU time of process `pid`, in seconds; negative when it is gone.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(afterName + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) {
        values.push_back(value);
    }
    // Fields 14 and 15 of the line (utime, stime), counted from the state (field 3).
    if (values.size() < 13) {
        return -1;
    }
    const double ticks = std::stod(values[11]) + std::stod(values[12]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// VmRSS of process `pid` in MiB.
double ResidentMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

void BM_IdleProgramOnCardWait(benchmark::State& state)
{
    CBenchInstall install;
    if (!install.IsReady()) {
        state.SkipWithError("cannot make the installation");
        return;
    }
    const int seconds = WindowSeconds();
    for (auto _ : state) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string program = install.Program();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start memora");
            return;
        }
        std::this_thread::sleep_for(kSettleTime);
        const double cpuBefore = CpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpuAfter = CpuSeconds(pid);
        const double resident = ResidentMiB(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (cpuBefore < 0 || cpuAfter < 0) {
            state.SkipWithError("memora ended by itself");
            return;
        }
        state.counters["cpu_percent"] = 100.0 * (cpuAfter - cpuBefore) / seconds;
        state.counters["resident_MiB"] = resident;
        state.counters["window_s"] = seconds;
    }
}
BENCHMARK(BM_IdleProgramOnCardWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
