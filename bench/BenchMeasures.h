#pragma once
// What the benchmarks measure of their own process, and the event loop the idle benchmarks sleep in
// (as the program's window thread does: asleep until there is work).

#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

// CPU time of the whole process (all its threads) so far.
inline double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 when it cannot be read.
inline long SelfStatusKib(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return -1;
}

inline void RunEventLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// How long an idle benchmark watches: $MEMORA_BENCH_IDLE_SECONDS, else 5 s.
inline int IdleWindowSeconds()
{
    constexpr int kDefaultSeconds = 5;
    const char* text = std::getenv("MEMORA_BENCH_IDLE_SECONDS");
    const int seconds = text ? std::atoi(text) : kDefaultSeconds;
    return seconds > 0 ? seconds : kDefaultSeconds;
}
