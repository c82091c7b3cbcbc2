// A store request on PostgreSQL beside the same request on the store file, in the same run, on the
// same data (100,000 messages, 50 users, nothing due): the idle new-message notifier's request on a
// connection of its own and on a kept connection (the mail owner's cost each second), a screen's
// received list, the top screen's reads on a connection of their own and on the default location
// (the screens' kept connection), and the open alone. The server is a private PostgreSQL 15 cluster
// on this machine, over its Unix socket (no TLS: the figure is the store's, not the network's).

#include "peers/PostgresServer.h"
#include "store/DataStore.h"
#include "store/StoreFiles.h"
#include "store/StoreRequests.h"
#include "store/StoreSchema.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

namespace {

constexpr const char* kPassword = "x'00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF'";
constexpr int kRepetitions = 100;

void Run(CMdbAccess& db, const std::string& sql)
{
    if (db.insertMdb(sql) < 0) {
        std::fprintf(stderr, "bench setup failed: %s\n", db.GetLastError().c_str());
        std::abort();
    }
}

// The two stores with the same rows; the texts each engine writes them with differ only in the
// functions that make the numbers.
struct Stores {
    std::string dir;
    peers::CPostgresServer server;
    StoreLocation file;
    StoreLocation onServer;

    Stores()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "memora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr || !server.Start() || !server.Exec("CREATE DATABASE bench")) {
            std::fprintf(stderr, "bench setup failed: %s\n", server.GetError().c_str());
            std::abort();
        }
        dir = pattern;
        file = {dir, kPassword};
        onServer = {dir, ""};
        onServer.server = {server.SocketConninfo("bench")};
        if (CreateStoreFile(JoinStorePath(dir, kStoreFileName), kPassword) != StoreCreateResult::Created ||
            CreateStoreOnServer(onServer.server) != StoreCreateResult::Created) {
            std::abort();
        }
        Fill(*OpenStoreConnection(file),
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @) SELECT i FROM n",
             "printf('%016X', @)", "printf('2023%013d', @)");
        Fill(*OpenStoreConnection(onServer), "SELECT generate_series(1, @) AS i", "upper(lpad(to_hex(@), 16, '0'))",
             "'2023' || lpad(CAST(@ AS TEXT), 13, '0')");
    }
    ~Stores()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // `series` counts i from 1 to @; `cardId` and `stamp` format the number @.
    static void Fill(CMdbAccess& db, const std::string& series, const std::string& cardId, const std::string& stamp)
    {
        const auto with = [](std::string text, const std::string& value) {
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + value.size())) {
                text.replace(at, 1, value);
            }
            return text;
        };
        Run(db, "INSERT INTO user (user_id, user_name, mail, order_id) SELECT " + with(cardId, "i") +
                    ", 'user' || i, 'user' || i || '@example.jp', i FROM (" + with(series, "50") + ") AS n");
        Run(db, "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_send_date, ret_read_date, "
                "wrt_send, wrt_send_date) SELECT " +
                    with(cardId, "1 + (i * 7) % 50") + ", " + with(cardId, "1 + (i * 13) % 50") + ", " +
                    with(stamp, "i * 10") + ", 'message number ' || i, "
                    "CASE WHEN i % 3 = 0 AND i % 7 <> 0 THEN '2' WHEN i % 3 = 0 THEN '1' ELSE '0' END, "
                    "CASE WHEN i % 3 = 0 AND i % 7 <> 0 THEN " + with(stamp, "i * 10 + 7") + " END, "
                    "CASE WHEN i % 7 <> 0 THEN " + with(stamp, "i * 10 + 5") + " END, '2', " +
                    with(stamp, "i * 10 + 1") + " FROM (" + with(series, "100000") + ") AS n");
        Run(db, "ANALYZE");
    }
};

Stores& TheStores()
{
    static Stores stores;
    return stores;
}

const StoreLocation& Location(const benchmark::State& state)
{
    return state.range(0) == 0 ? TheStores().file : TheStores().onServer;
}

void Configure(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"postgres"})->Arg(0)->Arg(1)->Iterations(1)->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void ExpectRows(benchmark::State& state, const RowList& rows, std::size_t expected)
{
    if (rows.size() != expected) {
        state.SkipWithError("unexpected number of rows");
    }
}

// The idle new-message notifier's request, each on a connection of its own (open, run, close).
void BM_GetSendWMemoraIdle(benchmark::State& state)
{
    const StoreLocation& location = Location(state);
    for (auto _ : state) {
        RowList rows;
        void* args[] = {&rows};
        benchmark::DoNotOptimize(RunStoreRequest(location, "getSendWMemora", args));
        ExpectRows(state, rows, 0);
    }
}

// The same on the connection the mail owner keeps: its cost each second while nothing is due. The
// connection outlives the repetitions, as the owner's does; its opening is BM_OpenClose.
void BM_GetSendWMemoraIdleKept(benchmark::State& state)
{
    static CKeptStoreConnection keptFile(TheStores().file);
    static CKeptStoreConnection keptServer(TheStores().onServer);
    CKeptStoreConnection& kept = state.range(0) == 0 ? keptFile : keptServer;
    for (auto _ : state) {
        RowList rows;
        void* args[] = {&rows};
        benchmark::DoNotOptimize(kept.Run("getSendWMemora", args));
        ExpectRows(state, rows, 0);
    }
}

// A screen's unread list for one user (2,000 messages addressed to him, 1 in 7 unread).
void BM_GetRecvMemoraUnread(benchmark::State& state)
{
    const StoreLocation& location = Location(state);
    for (auto _ : state) {
        CDataStore store(location);
        RowList rows;
        benchmark::DoNotOptimize(store.getRecvMemora("0000000000000002", false, rows));
        ExpectRows(state, rows, 286);
    }
}

// The top screen's reads when it opens (the holder, his unread list, the settings, his rights),
// as one unit of work on a connection of its own: what every screen unit cost before the screens
// kept their server connection.
template <class Unit>
void TopScreenReads(benchmark::State& state, Unit&& unit)
{
    for (auto _ : state) {
        auto store = unit();
        std::string name;
        std::string mail;
        RowList rows;
        FieldMap settings;
        benchmark::DoNotOptimize(store->getUser("0000000000000002", name, mail));
        benchmark::DoNotOptimize(store->getRecvMemora("0000000000000002", false, rows));
        benchmark::DoNotOptimize(store->getDefault(settings));
        benchmark::DoNotOptimize(store->isAdmin("0000000000000002"));
        ExpectRows(state, rows, 286);
    }
}

void BM_TopScreenOwnConnection(benchmark::State& state)
{
    const StoreLocation& location = Location(state);
    TopScreenReads(state, [&] { return std::make_unique<CDataStore>(location); });
}

// The same as the screens run it, at the default location: on the server on the kept connection.
void BM_TopScreenDefault(benchmark::State& state)
{
    SetDefaultStoreLocation(Location(state));
    TopScreenReads(state, [] { return std::make_unique<CDataStore>(); });
}

void BM_OpenClose(benchmark::State& state)
{
    const StoreLocation& location = Location(state);
    for (auto _ : state) {
        CDataStore store(location);
        if (!store.IsOpen()) {
            state.SkipWithError("not open");
        }
    }
}

BENCHMARK(BM_OpenClose)->Apply(Configure);
BENCHMARK(BM_GetSendWMemoraIdle)->Apply(Configure);
BENCHMARK(BM_GetSendWMemoraIdleKept)->Apply(Configure);
BENCHMARK(BM_GetRecvMemoraUnread)->Apply(Configure);
BENCHMARK(BM_TopScreenOwnConnection)->Apply(Configure);
BENCHMARK(BM_TopScreenDefault)->Apply(Configure);

}  // namespace
