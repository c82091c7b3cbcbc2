// What an idle owner window costs: its three workers with their real periods (the two notifiers
// ask for the settings and their due rows every second, the receiver has no mailbox to poll) and
// the event-loop window serving their requests on a real store: the store file, and beside it the
// same on a PostgreSQL store (a private cluster on a Unix socket), whose owner also holds the mail
// owner lock. Reports the process's CPU time as a share of one core over the window of time, and
// for PostgreSQL the CPU time of the server process serving the workers' connection too.
//
// The window is 60 s for the figure we quote; CI runs a short one. Set MEMORA_BENCH_IDLE_SECONDS
// to choose it (default 5).

#include "../BenchMeasures.h"
#include "BenchStore.h"
#include "mail/MailWorkers.h"
#include "mail/QtEventLoop.h"
#include "peers/PostgresServer.h"
#include "store/StoreSchema.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// CPU seconds (user and system) of another process so far; 0 when it cannot be read.
double OtherProcessCpuSeconds(const std::string& pid)
{
    std::ifstream file("/proc/" + pid + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t afterName = stat.rfind(')');
    if (pid.empty() || afterName == std::string::npos)
        return 0;
    // Fields from the state on: utime and stime are the 12th and 13th.
    std::istringstream fields(stat.substr(afterName + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs an idle owner on `location` for the window and reports its CPU share; `serverPid` names
// the server process whose CPU counts beside it (none for a store file).
void MeasureIdleOwner(benchmark::State& state, const StoreLocation& location,
                      const std::function<std::string()>& serverPid = {})
{
    const int seconds = IdleWindowSeconds();
    double cpuShare = 0;
    double serverShare = 0;
    for (auto _ : state) {
        CMailWorkers owner(location);
        owner.Activate();
        RunEventLoopFor(std::chrono::seconds(1)); // threads started, first passes and key derivation done
        if (!owner.IsActive()) {
            state.SkipWithError("the board did not become the mail owner");
            return;
        }
        const std::string pid = serverPid ? serverPid() : std::string();
        const double cpuBegin = ProcessCpuSeconds();
        const double serverBegin = OtherProcessCpuSeconds(pid);
        const auto wallBegin = std::chrono::steady_clock::now();
        RunEventLoopFor(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds() - cpuBegin;
        const double serverCpu = OtherProcessCpuSeconds(pid) - serverBegin;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        cpuShare = cpu / wall;
        serverShare = serverCpu / wall;
    }
    state.counters["seconds"] = seconds;
    state.counters["cpu_percent_of_one_core"] = cpuShare * 100.0;
    if (serverPid)
        state.counters["server_cpu_percent_of_one_core"] = serverShare * 100.0;
}

void BM_IdleOwnerWithThreeWorkers(benchmark::State& state)
{
    TestApplication();
    CBenchStore store;
    if (!store.IsReady()) {
        state.SkipWithError("cannot create the store");
        return;
    }
    MeasureIdleOwner(state, store.GetLocation());
}
BENCHMARK(BM_IdleOwnerWithThreeWorkers)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_IdleOwnerWithThreeWorkersOnPostgres(benchmark::State& state)
{
    TestApplication();
    peers::CPostgresServer server;
    if (!server.Start() || !server.Exec("CREATE DATABASE bench")) {
        state.SkipWithError(("cannot start PostgreSQL: " + server.GetError()).c_str());
        return;
    }
    const StoreLocation location{.dataDir = "", .password = "", .server = MdbServer{server.SocketConninfo("bench")}};
    if (CreateStoreOnServer(location.server) != StoreCreateResult::Created) {
        state.SkipWithError("cannot create the store");
        return;
    }
    // The server process of the owner's kept connection: the one holding the mail owner lock.
    const auto ownerBackend = [&location] {
        RowList rows;
        const std::unique_ptr<CMdbAccess> db = OpenStoreConnection(location);
        db->selectMdb("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND objid = 1835363696 AND granted", rows);
        const std::string pid = rows.empty() ? std::string() : FieldValue(rows.front(), "pid");
        CMdbAccess::releaseVector(rows);
        return pid;
    };
    MeasureIdleOwner(state, location, ownerBackend);
}
BENCHMARK(BM_IdleOwnerWithThreeWorkersOnPostgres)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
