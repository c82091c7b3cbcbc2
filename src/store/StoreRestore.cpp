// Restoring a backup as the store; see StoreRestore.h.

#include "store/StoreRestore.h"

#include "runtime/DateTime.h"
#include "store/MdbAccess.h"
#include "store/MigrationFiles_p.h"
#include "store/StoreCopy.h"
#include "store/StoreFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The backup's copy on its way to replace a store that does not open, in the data directory, so
// that the rename never crosses file systems.
constexpr const char* kRestoringFileName = "memora.mdb.restoring";
// Tries to take the store's lock for the restore, each waiting out the connection's busy timeout.
constexpr int kLockAttempts = 5;

StoreRestoreOutcome Ended(StoreRestoreResult result)
{
    StoreRestoreOutcome outcome;
    outcome.result = result;
    return outcome;
}

StoreRestoreResult CheckFailure(StoreCheckResult check)
{
    switch (check) {
    case StoreCheckResult::Missing: return StoreRestoreResult::FileMissing;
    case StoreCheckResult::Refused: return StoreRestoreResult::FileRefused;
    case StoreCheckResult::Failed: return StoreRestoreResult::CannotKeep;
    default: return StoreRestoreResult::FileCorrupt;
    }
}

bool FileExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Puts a copy of `file` at `store`, keeping what was there as `kept` (a hard link) when anything was.
StoreRestoreResult RenameInto(const std::string& file, const std::string& store, const std::string& kept,
                              const std::string& dataDir)
{
    const std::string staged = JoinStorePath(dataDir, kRestoringFileName);
    RemoveWorkFiles(staged);
    if (!CopyNewFile(file, staged) || !GiveStoreAccess(staged, store)) {
        RemoveWorkFiles(staged);
        return StoreRestoreResult::CannotKeep;
    }
    if (!kept.empty() && ::link(store.c_str(), kept.c_str()) != 0) {
        RemoveWorkFiles(staged);
        return StoreRestoreResult::CannotKeep;
    }
    if (::rename(staged.c_str(), store.c_str()) != 0) {
        RemoveWorkFiles(staged);
        if (!kept.empty()) {
            ::unlink(kept.c_str());
        }
        return StoreRestoreResult::Failed;
    }
    (void)SyncDirectory(dataDir);
    return StoreRestoreResult::Restored;
}

}  // namespace

StoreRestoreOutcome RestoreStoreFile(const StoreLocation& location, const std::string& file)
{
    StoreTableCounts fileCounts;
    const StoreCheckResult check = CheckStoreFile(file, location.password, fileCounts);
    if (check != StoreCheckResult::Sound) {
        return Ended(CheckFailure(check));
    }
    const std::string store = JoinStorePath(location.dataDir, kStoreFileName);
    StoreRestoreOutcome outcome;
    const bool storeExists = FileExists(store);
    if (storeExists) {
        outcome.keptCopy = std::string("bk") + StoreTimestampNow().GetText() + ".mdb";
    }
    const std::string kept = storeExists ? JoinStorePath(location.dataDir, outcome.keptCopy) : std::string();

    std::unique_ptr<CMdbAccess> heldStore;
    StoreTableCounts keptCounts;
    StoreCopyResult copied = StoreCopyResult::StoreMissing;
    // A board that writes now and then can win the store's lock for a whole busy timeout while
    // connections come and go; a few more tries cost little, and a store that stays held is busy.
    for (int attempt = 0; storeExists && attempt < kLockAttempts; ++attempt) {
        copied = CopyStoreFile(store, kept, location.password, keptCounts, &heldStore);
        if (copied != StoreCopyResult::StoreFailed) {
            break;
        }
    }
    switch (copied) {
    case StoreCopyResult::Copied:
        break;
    case StoreCopyResult::StoreMissing:
    case StoreCopyResult::StoreRefused:
    case StoreCopyResult::CheckFailed:
        // No store, or one that no longer opens or copies whole: exactly what a restore replaces.
        outcome.result = RenameInto(file, store, kept, location.dataDir);
        if (outcome.result != StoreRestoreResult::Restored) {
            return Ended(outcome.result);
        }
        outcome.counts = fileCounts;
        return outcome;
    case StoreCopyResult::StoreFailed:
        return Ended(StoreRestoreResult::StoreBusy);
    default:
        return Ended(StoreRestoreResult::CannotKeep);
    }

    CMdbAccess source(file, StoreConnectText(location.password));
    if (!heldStore->ReplaceContentFrom(source)) {
        ::unlink(kept.c_str());
        return Ended(StoreRestoreResult::Failed);
    }
    outcome.counts = fileCounts;
    outcome.result = StoreRestoreResult::Restored;
    return outcome;
}
