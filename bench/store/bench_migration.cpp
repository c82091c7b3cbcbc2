// The migration of a store with 100,000 messages and 50 users into a fresh master: the wait at the
// start-up after an update. Each repetition migrates a fresh copy in a child process, so that the
// child's peak resident memory (from wait4) is the migration's own, not the set-up's; the time is
// the child's, from fork to its end, key derivation of the passphrase-keyed files included; its CPU
// time is reported beside it, since a loaded machine stretches the wall time.

#include "store/Migration.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "bench password";
constexpr int kMessages = 100000;
constexpr int kRepetitions = 5;

void Run(CMdbAccess& db, const std::string& sql)
{
    if (db.insertMdb(sql) < 0) {
        std::fprintf(stderr, "bench setup failed: %s\n", db.GetLastError().c_str());
        std::abort();
    }
}

// The old store and the master, made once; each repetition copies them.
struct Originals {
    std::string dir;
    std::string store;
    std::string master;

    Originals()
    {
        std::string pattern = (fs::temp_directory_path() / "memora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir = pattern;
        store = dir + "/old.mdb";
        master = dir + "/master.mdb";
        if (CreateStoreFile(store, kPassword) != StoreCreateResult::Created ||
            CreateStoreFile(master, kPassword) != StoreCreateResult::Created) {
            std::abort();
        }
        CMdbAccess db(store, StoreConnectText(kPassword));
        Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                "INSERT INTO user (user_id, user_name, mail, order_id) "
                "SELECT printf('%016X', i), 'user' || i, 'user' || i || '@example.jp', i FROM n");
        Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kMessages) + ") "
                "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_send_date, "
                "ret_read_date, wrt_send, wrt_send_date, from_del_flg) "
                "SELECT printf('%016X', 1 + (i * 7) % 50), printf('%016X', 1 + (i * 13) % 50), "
                "printf('2023%013d', i * 10), 'message number ' || i, CAST(i % 4 AS TEXT), "
                "CASE WHEN i % 4 >= 2 THEN printf('2023%013d', i * 10 + 7) END, "
                "CASE WHEN i % 7 <> 0 THEN printf('2023%013d', i * 10 + 5) END, "
                "CAST(1 + i % 3 AS TEXT), printf('2023%013d', i * 10 + 1), "
                "CASE WHEN i % 5 = 0 THEN '1' END FROM n");
        Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                "INSERT INTO mail (uid, read_date) SELECT printf('UID%08d', i), '20240101000000000' FROM n");
    }
    ~Originals()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

void BM_Migrate100000Messages(benchmark::State& state)
{
    static Originals originals;
    long peakKiB = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const std::string dataDir = originals.dir + "/data";
        fs::remove_all(dataDir);
        fs::create_directory(dataDir);
        fs::copy_file(originals.store, JoinStorePath(dataDir, kStoreFileName));
        fs::copy_file(originals.master, JoinStorePath(dataDir, kMasterFileName));

        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const MigrationResult result = Migrate({dataDir, kPassword});
            ::_exit(result.outcome == MigrationOutcome::Migrated ? 0 : 1);
        }
        int status = 0;
        struct rusage usage {};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the migration failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
        cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    state.counters["cpu_s"] = cpuSeconds / static_cast<double>(state.iterations());
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["store_MiB"] = static_cast<double>(fs::file_size(originals.store)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_Migrate100000Messages)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
