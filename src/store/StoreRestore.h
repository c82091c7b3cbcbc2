#pragma once
// Puts a backup in the place of the store while the board may be running. The backup is checked
// (StoreCheck.h), the current store is kept as a checked copy "bk" + StoreTimestamp + ".mdb" beside
// it, and then, under the same exclusive lock, the store file's content is replaced by the backup's
// in one transaction. The store stays the same file with the same key, so every connection the
// board holds, kept or short-lived, reads and writes the restored content at its next statement,
// and no write can land between the kept copy and the restore.
//
// A store that no longer opens is kept as it is (a hard link) and the backup's copy is renamed over
// it; no connection can be using such a store.

#include "store/DataStore.h"
#include "store/StoreCheck.h"

#include <string>

enum class StoreRestoreResult {
    Restored,
    FileMissing,  // no such backup file
    FileRefused,  // the file does not open with the installation's password
    FileCorrupt,  // the integrity check failed, or the store's tables are missing
    CannotKeep,   // the current store could not be copied aside or the backup copied in (space,
                  // permissions)
    StoreBusy,    // the current store could not be locked (held by a writer too long, unreadable)
    Failed,       // the content could not be replaced; the store is as it was
};

struct StoreRestoreOutcome {
    StoreRestoreResult result = StoreRestoreResult::Failed;
    std::string keptCopy;     // the file name of the former store in the data directory; empty when
                              // there was none
    StoreTableCounts counts;  // rows of the restored store, per table
};

// Restores the backup `file` as the store of `location`. On any failure nothing has changed but,
// possibly, a kept copy of the current store; `file` itself is never changed or removed.
StoreRestoreOutcome RestoreStoreFile(const StoreLocation& location, const std::string& file);
