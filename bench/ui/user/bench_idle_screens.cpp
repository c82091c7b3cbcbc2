// What the idle screens cost as the program runs them: the card wait screen and the simple main
// window, each with its screen and card timers, its three mail workers on their real periods, the
// simulated reader with no card, and a real store of 100,000 messages and 50 users with nothing
// due. Reports the process's CPU time as a share of one core and its resident memory; and the time
// from a registered card laid on the reader to the card wait screen's hand-over to the top screen
// (-2), which one 200 ms tick plus the shared 100 ms reading and one store request bound.
//
// The CPU window is 60 s for the figure we quote; CI runs a short one. Set
// MEMORA_BENCH_IDLE_SECONDS to choose it (default 5).

#include "BenchMeasures.h"
#include "BenchScreenProgram.h"

#include "ui/user/CardWaitDlg.h"
#include "ui/user/SimpleMainDlg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// 100,000 messages among the users, all read and all notices done.
CBenchScreenProgram& Program()
{
    static CBenchScreenProgram program(
        "from_id, to_id, memora_date, memora, ret_send, ret_read_date, wrt_send, wrt_send_date",
        "SELECT printf('00000000000000%02X', i % 50), printf('00000000000000%02X', (i * 7 + 1) % 50), "
        "printf('2024%013d', i), 'message ' || i, '0', printf('2025%013d', i), '2', printf('2024%013d', i)",
        [](int user) { return "user" + std::to_string(user) + "@phone.test"; });
    return program;
}

template <class Screen>
void IdleScreen(benchmark::State& state)
{
    if (!Program().IsReady()) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    Program().RemoveCard();
    const int seconds = IdleWindowSeconds();
    double cpuShare = 0;
    double resident = 0;
    for (auto _ : state) {
        Screen screen;
        screen.show();
        RunEventLoopFor(std::chrono::seconds(1));  // first ticks, workers started, first passes done
        const double cpuBegin = ProcessCpuSeconds();
        const auto wallBegin = std::chrono::steady_clock::now();
        RunEventLoopFor(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds() - cpuBegin;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        cpuShare = cpu / wall;
        resident = SelfStatusKib("VmRSS") / 1024.0;
    }
    state.counters["seconds"] = seconds;
    state.counters["cpu_percent_of_one_core"] = cpuShare * 100.0;
    state.counters["resident_MiB"] = resident;
}
BENCHMARK_TEMPLATE(IdleScreen, CCardWaitDlg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_TEMPLATE(IdleScreen, CSimpleMainDlg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// From the card laid down to the screen's end with -2, for a screen that has been waiting a
// while (the card may come at any point of the tick).
void BM_CardToTopScreen(benchmark::State& state)
{
    if (!Program().IsReady()) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    double worstMs = 0;
    int step = 0;
    for (auto _ : state) {
        CCardWaitDlg screen;
        const auto laid = LayCardOnWaitingScreen(Program(), screen, BenchUserId(7), step++);
        if (!laid) {
            state.SkipWithError("the screen did not hand over");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *laid).count();
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_CardToTopScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace
