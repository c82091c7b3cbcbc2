// Store requests as the workers and screens make them, each on a connection of its own (open,
// run, close) and, for the idle notifier, also on the connection a mail window keeps; on a store
// of 100,000 messages and 50 users. An idle notifier asks for its due queue every second, so an
// idle request must cost well under 1 ms. Each repetition times one request; the report gives
// median and p95 over the repetitions.

#include "store/DataStore.h"
#include "store/StoreFiles.h"
#include "store/StoreRequests.h"
#include "store/StoreSchema.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdlib.h>

namespace {

constexpr const char* kPassword = "bench password";
constexpr int kRequestRepetitions = 200;
constexpr int kListRepetitions = 50;  // tens of ms each: enough for a median and a p95
constexpr int kDueRows = 70;
constexpr int kRecordedUids = 10000;

class BenchDir {
public:
    BenchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "memora-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~BenchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string Sub(const std::string& name) const
    {
        const std::string dir = m_path + "/" + name;
        std::filesystem::create_directory(dir);
        return dir;
    }

private:
    std::string m_path;
};

void Run(CMdbAccess& db, const std::string& sql)
{
    if (db.insertMdb(sql) < 0) {
        std::fprintf(stderr, "bench setup failed: %s\n", db.GetLastError().c_str());
        std::abort();
    }
}

// Three stores: idle (nothing due), 70 new-message notices due, and 10,000 POP3 ids recorded.
struct Stores {
    BenchDir dir;
    StoreLocation idle{dir.Sub("idle"), kPassword};
    StoreLocation due{dir.Sub("due"), kPassword};
    StoreLocation mailbox{dir.Sub("mailbox"), kPassword};

    Stores()
    {
        const std::string idlePath = idle.dataDir + "/memora.mdb";
        if (CreateStoreFile(idlePath, kPassword) != StoreCreateResult::Created) {
            std::abort();
        }
        {
            CMdbAccess db(idlePath, StoreConnectText(kPassword));
            Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                    "INSERT INTO user (user_id, user_name, mail, order_id) "
                    "SELECT printf('%016X', i), 'user' || i, 'user' || i || '@example.jp', i FROM n");
            // Every message notified; a third asked for a read notice, which went out once read;
            // one in seven is unread.
            Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                    "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_send_date, "
                    "ret_read_date, wrt_send, wrt_send_date) "
                    "SELECT printf('%016X', 1 + (i * 7) % 50), printf('%016X', 1 + (i * 13) % 50), "
                    "printf('2023%013d', i * 10), 'message number ' || i, "
                    "CASE WHEN i % 3 = 0 AND i % 7 <> 0 THEN '2' WHEN i % 3 = 0 THEN '1' ELSE '0' END, "
                    "CASE WHEN i % 3 = 0 AND i % 7 <> 0 THEN printf('2023%013d', i * 10 + 7) END, "
                    "CASE WHEN i % 7 <> 0 THEN printf('2023%013d', i * 10 + 5) END, "
                    "'2', printf('2023%013d', i * 10 + 1) FROM n");
        }
        std::filesystem::copy_file(idlePath, due.dataDir + "/memora.mdb");
        std::filesystem::copy_file(idlePath, mailbox.dataDir + "/memora.mdb");
        {
            CMdbAccess db(due.dataDir + "/memora.mdb", StoreConnectText(kPassword));
            Run(db, "UPDATE memora SET wrt_send = '1', wrt_send_date = NULL WHERE memora_id IN "
                    "(SELECT memora_id FROM memora ORDER BY memora_id DESC LIMIT " +
                        std::to_string(kDueRows) + ")");
        }
        {
            CMdbAccess db(mailbox.dataDir + "/memora.mdb", StoreConnectText(kPassword));
            Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(kRecordedUids) + ") INSERT INTO mail (uid, read_date) "
                        "SELECT printf('UID%08d', i), '20240101000000000' FROM n");
        }
    }
};

Stores& TheStores()
{
    static Stores stores;
    return stores;
}

// Nearest-rank 95th percentile.
double Percentile95(const std::vector<double>& values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[(sorted.size() * 95 + 99) / 100 - 1];
}

void Configure(benchmark::internal::Benchmark* bench, int repetitions)
{
    bench->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", Percentile95)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void ConfigureRequests(benchmark::internal::Benchmark* bench) { Configure(bench, kRequestRepetitions); }
void ConfigureLists(benchmark::internal::Benchmark* bench) { Configure(bench, kListRepetitions); }

using RequestRunner = std::function<int(const char* name, void* const* args)>;

// Each request on a connection of its own: open, run, close.
RequestRunner OnOwnConnection(const StoreLocation& location)
{
    return [location](const char* name, void* const* args) { return RunStoreRequest(location, name, args); };
}

// The new-message notifier's request, getSendWMemora; then the worker's release.
void RunDueQueue(benchmark::State& state, const RequestRunner& run, std::size_t expected)
{
    TheStores();
    for (auto _ : state) {
        RowList rows;
        void* args[] = {&rows};
        benchmark::DoNotOptimize(run("getSendWMemora", args));
        if (rows.size() != expected) {
            state.SkipWithError("unexpected number of due rows");
        }
        ReleaseRows(rows);
    }
}

void BM_GetSendWMemoraIdle(benchmark::State& state) { RunDueQueue(state, OnOwnConnection(TheStores().idle), 0); }
void BM_GetSendWMemora70Due(benchmark::State& state) { RunDueQueue(state, OnOwnConnection(TheStores().due), kDueRows); }

// The same idle request on the connection a mail window keeps for all its requests.
void BM_GetSendWMemoraIdleKept(benchmark::State& state)
{
    CKeptStoreConnection kept(TheStores().idle);
    RunDueQueue(state, [&kept](const char* name, void* const* args) { return kept.Run(name, args); }, 0);
}

// The read notifier's request on the idle store.
void BM_GetSendMemoraIdle(benchmark::State& state)
{
    TheStores();
    for (auto _ : state) {
        RowList rows;
        void* args[] = {&rows};
        benchmark::DoNotOptimize(RunStoreRequest(TheStores().idle, "getSendMemora", args));
        ReleaseRows(rows);
    }
}

// A screen's received list for one user (2,000 messages addressed to him, 1 in 7 unread): the
// unread ones (the received screen) or all (the received-history reply).
void BM_GetRecvMemora(benchmark::State& state)
{
    const bool all = state.range(0) != 0;
    TheStores();
    for (auto _ : state) {
        CDataStore store(TheStores().idle);
        RowList rows;
        benchmark::DoNotOptimize(store.getRecvMemora("0000000000000002", all, rows));
        state.counters["rows"] = static_cast<double>(rows.size());
    }
}

// The receiver's mailbox check: 10,000 ids in the mailbox, all recorded.
void BM_ExistUIDList10000(benchmark::State& state)
{
    std::string list;
    for (int i = 1; i <= kRecordedUids; ++i) {
        char line[32];
        std::snprintf(line, sizeof(line), "UID%08d\r\n", i);
        list += line;
    }
    TheStores();
    for (auto _ : state) {
        std::string remaining;
        void* args[] = {&list, &remaining};
        benchmark::DoNotOptimize(RunStoreRequest(TheStores().mailbox, "existUIDList", args));
        if (remaining.size() != 2U * kRecordedUids) {
            state.SkipWithError("recorded ids were not all removed");
        }
    }
}

// Opening and closing a connection alone (raw key after the first open).
void BM_OpenClose(benchmark::State& state)
{
    TheStores();
    for (auto _ : state) {
        CDataStore store(TheStores().idle);
        benchmark::DoNotOptimize(store.IsOpen());
    }
}

BENCHMARK(BM_OpenClose)->Apply(ConfigureRequests);
BENCHMARK(BM_GetSendWMemoraIdle)->Apply(ConfigureRequests);
BENCHMARK(BM_GetSendWMemoraIdleKept)->Apply(ConfigureRequests);
BENCHMARK(BM_GetSendWMemora70Due)->Apply(ConfigureRequests);
BENCHMARK(BM_GetSendMemoraIdle)->Apply(ConfigureRequests);
BENCHMARK(BM_GetRecvMemora)->Arg(0)->Arg(1)->Apply(ConfigureLists);
BENCHMARK(BM_ExistUIDList10000)->Apply(ConfigureLists);

}  // namespace
