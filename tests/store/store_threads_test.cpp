// Connections on several threads at once: the process-wide key cache and the default location are
// shared, and a writer on one connection must not make another connection's write fail (the busy
// wait covers it).

#include "StoreFixture.h"

#include "store/StoreRequests.h"

#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 3;
constexpr int kRequestsPerThread = 15;

class StoreThreadsTest : public AnyStoreTest {};

TEST_P(StoreThreadsTest, ConcurrentRequestsAllLand)
{
    SaveUsers();
    m_store.reset();
    SetDefaultStoreLocation(m_location);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRequestsPerThread; ++i) {
                std::string uid = "uid-" + std::to_string(t) + "-" + std::to_string(i);
                void* add[] = {&uid};
                EXPECT_EQ(RunStoreRequest("addUID", add), 0);
                RowList users;
                void* list[] = {&users};
                EXPECT_EQ(RunStoreRequest("getUserList", list), 0);
                EXPECT_EQ(users.size(), 3U);
                ReleaseRows(users);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    SetDefaultStoreLocation({});
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail"), std::to_string(kThreads * kRequestsPerThread));
}

TEST(StoreThreadsKeyTest, FirstOpensOfDifferentFilesDeriveSideBySide)
{
    // Each file has its own salt, so each thread derives a key and fills the cache at once.
    std::vector<std::unique_ptr<TempDir>> dirs;
    for (int t = 0; t < kThreads; ++t) {
        dirs.push_back(std::make_unique<TempDir>());
        ASSERT_EQ(CreateStoreFile(dirs.back()->File(kStoreFileName), kTestPassphrase),
                  StoreCreateResult::Created);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&dirs, t] {
            for (int i = 0; i < 2; ++i) {
                CDataStore store({dirs[t]->Path(), kTestPassphrase});
                EXPECT_TRUE(store.IsOpen());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

INSTANTIATE_STORE_BACKENDS(StoreThreadsTest);

}  // namespace
