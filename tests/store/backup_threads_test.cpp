// Copies and restores of a store that another thread writes to at the same time, one connection
// per write as the screens open them: a copy is one moment of the store, whole; a restore loses no
// write that was reported done, and every connection goes on with the restored content.

#include "StoreFixture.h"

#include "store/StoreCopy.h"
#include "store/StoreRestore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Writes one message per connection until stopped, a few milliseconds apart (a tighter loop would
// hold the store's write lock nearly all the time, which no board does); remembers which writes were
// reported done.
class CWriter {
public:
    explicit CWriter(StoreLocation location) : m_location(std::move(location)) {}
    ~CWriter() { Stop(); }

    void Start()
    {
        m_thread = std::thread([this] {
            for (int i = 0; !m_stop.load(); ++i) {
                CDataStore store(m_location);
                const std::string text = std::string("w").append(std::to_string(i));
                if (store.addMemora(kAnn, kBob, "20240301090000000", text, false) == 0 && !store.LastOperationFailed()) {
                    m_done.push_back(text);
                }
                m_writes.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    // Waits until `count` more writes were tried.
    void WaitForWrites(int count)
    {
        const int target = m_writes.load() + count;
        while (m_writes.load() < target) {
            std::this_thread::yield();
        }
    }
    const std::vector<std::string>& Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_done;
    }

private:
    StoreLocation m_location;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::vector<std::string> m_done;
    std::thread m_thread;
};

class BackupThreadsTest : public StoreTest {
protected:
    std::vector<std::string> Texts(const std::string& path)
    {
        CMdbAccess db(path, StoreConnectText(Password()));
        RowList rows;
        EXPECT_GE(db.selectMdb("SELECT memora FROM memora ORDER BY memora_id", rows), 0) << path;
        std::vector<std::string> texts;
        for (const FieldMap& row : rows) {
            texts.push_back(FieldValue(row, "memora"));
        }
        return texts;
    }
};

TEST_F(BackupThreadsTest, ACopyTakenWhileAWriterWritesIsOneMomentOfTheStore)
{
    SaveUsers();
    CWriter writer(m_location);
    writer.Start();
    std::vector<std::vector<std::string>> copies;
    for (int round = 0; round < 4; ++round) {
        writer.WaitForWrites(20);
        const std::string copy = m_dir.File("copy" + std::to_string(round) + ".mdb");
        StoreTableCounts counts;
        ASSERT_EQ(CopyStoreFile(StorePath(), copy, Password(), counts), StoreCopyResult::Copied) << round;
        EXPECT_EQ(counts.at("user"), 3);
        copies.push_back(Texts(copy));
        EXPECT_EQ(static_cast<long long>(copies.back().size()), counts.at("memora"));
    }
    const std::vector<std::string> done = writer.Stop();
    const std::vector<std::string> final = Texts(StorePath());
    // Every write was done (the copies never held the writer up past its wait), and each copy is
    // exactly the first writes, in order: nothing half-written, nothing skipped.
    EXPECT_EQ(final, done);
    for (const auto& copy : copies) {
        ASSERT_LE(copy.size(), final.size());
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), final.begin()));
    }
    EXPECT_LT(copies.front().size(), copies.back().size());
}

TEST_F(BackupThreadsTest, ARestoreWhileWritesGoOnLosesNoWriteAndEveryConnectionGoesOnWithIt)
{
    SaveUsers();
    ASSERT_EQ(m_store->addMemora(kCy, kBob, "20240301080000000", "in the backup", false), 0);
    const std::string backup = m_dir.File("backup.mdb");
    StoreTableCounts counts;
    ASSERT_EQ(CopyStoreFile(StorePath(), backup, Password(), counts), StoreCopyResult::Copied);

    CWriter writer(m_location);
    writer.Start();
    writer.WaitForWrites(30);
    const StoreRestoreOutcome restored = RestoreStoreFile(m_location, backup);
    writer.WaitForWrites(30);
    const std::vector<std::string> done = writer.Stop();
    ASSERT_EQ(restored.result, StoreRestoreResult::Restored);
    ASSERT_FALSE(restored.keptCopy.empty());

    // Each write reported done is in the kept copy (before the restore) or in the restored store
    // (after it), never in both and never lost; the restored store starts from the backup.
    const std::vector<std::string> kept = Texts(m_dir.File(restored.keptCopy));
    const std::vector<std::string> now = Texts(StorePath());
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.front(), "in the backup");
    std::vector<std::string> joined(kept.begin() + 1, kept.end());
    joined.insert(joined.end(), now.begin() + 1, now.end());
    EXPECT_EQ(joined, done);
    EXPECT_GT(now.size(), 1U);

    // The fixture's connection, opened before the restore and kept, reads the restored store.
    RowList users;
    EXPECT_EQ(m_store->getUserList(users), 0);
    EXPECT_EQ(users.size(), 3U);
    EXPECT_EQ(m_store->addMemora(kAnn, kCy, "20240301100000000", "kept connection", false), 0);
    EXPECT_EQ(Texts(StorePath()).back(), "kept connection");
}

}  // namespace
