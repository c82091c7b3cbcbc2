// What an idle owner window costs: its three workers with their real periods (the two notifiers
// ask for the settings and their due rows every second, the receiver has no mailbox to poll) and
// the event-loop window serving their requests on a real store. Reports the process's CPU time as
// a share of one core over the window of time.
//
// The window is 60 s for the figure we quote; CI runs a short one. Set MEMORA_BENCH_IDLE_SECONDS
// to choose it (default 5).

#include "../BenchMeasures.h"
#include "BenchStore.h"
#include "mail/MailWorkers.h"
#include "mail/QtEventLoop.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_IdleOwnerWithThreeWorkers(benchmark::State& state)
{
    TestApplication();
    CBenchStore store;
    if (!store.IsReady()) {
        state.SkipWithError("cannot create the store");
        return;
    }
    const int seconds = IdleWindowSeconds();
    double cpuShare = 0;
    for (auto _ : state) {
        CMailWorkers owner(store.GetLocation());
        owner.Activate();
        RunEventLoopFor(std::chrono::seconds(1)); // threads started, first passes and key derivation done
        const double cpuBegin = ProcessCpuSeconds();
        const auto wallBegin = std::chrono::steady_clock::now();
        RunEventLoopFor(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds() - cpuBegin;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        cpuShare = cpu / wall;
    }
    state.counters["seconds"] = seconds;
    state.counters["cpu_percent_of_one_core"] = cpuShare * 100.0;
}
BENCHMARK(BM_IdleOwnerWithThreeWorkers)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
