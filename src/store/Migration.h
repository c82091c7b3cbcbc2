#pragma once
// Migrate: moves the data of the store file "memora.mdb" into the master file "マスタ ～ memora.mdb"
// that a new version brings (its tables and settings rows, nothing else), and makes the result the
// store file. Five steps, each copying one table: settings (old keys renamed), users, messages,
// taken POP3 ids, mail errors.
//
// All or nothing: the rows go into a working copy of the master inside one transaction, each table
// is compared with its source before the commit, and only a verified copy replaces the store. The
// old store stays as the backup "bk" + StoreTimestamp + ".mdb" (a hard link, so there is never a
// moment without "memora.mdb"). A process killed at any point leaves either the old store with the
// master (the next start migrates again) or the new store with its backup; the new store records
// the master's SHA-256, so a start that still finds that master removes it instead of migrating
// twice. Message numbers are kept: phones quote them in "[MEMORA-ID#n]" and error rows refer to them.
//
// Runs on any one thread, on connections of its own; every other connection to the store must be
// reopened afterwards, since "memora.mdb" is then another file.

#include "store/DataStore.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The working copy of the master while the migration fills it, in the data directory.
inline constexpr const char* kMigrationWorkFileName = "memora.mdb.migrating";

// Receives the migration's progress, on the migrating thread. Texts are UTF-8.
class IMigrationProgress {
public:
    virtual ~IMigrationProgress() = default;
    virtual void OnStepText(const std::string& text) = 0;       // a step begins: its status text
    virtual void OnStepProgress(int position, int count) = 0;   // source rows done of its table
    virtual void OnStepEnd() = 0;                               // the step's table is copied
};

enum class MigrationOutcome {
    NoMaster,         // no master file: nothing to do
    Migrated,         // the store is the filled master now; the old one is the backup
    AlreadyMigrated,  // the store came from this master before; the leftover master was removed
    Refused,          // store or master unfit; nothing was changed
    Failed,           // a step, the check or the swap failed; store and master are as they were
    NoStore,          // the store file does not open: nothing was changed, start-up cannot go on
};

// Rows of one table: carried into the new store, and left behind by the rules (a message without
// writer, recipient or date; a settings key the new version does not have).
struct MigrationTableCount {
    std::string table;
    int carried = 0;
    int skipped = 0;
};

struct MigrationResult {
    MigrationOutcome outcome = MigrationOutcome::Failed;
    std::string message;     // UTF-8, Japanese; set for Refused, Failed and NoStore
    std::string backupFile;  // Migrated: the backup's file name in the data directory
    std::vector<MigrationTableCount> counts;  // Migrated: one entry per table, in step order
};

// The points at which MigrationOptions::atPoint is called, in order: after the working copy is
// made, after each of the five steps, after the commit, after the backup link, after the new store
// took the name "memora.mdb", and after the master was removed.
inline constexpr std::array<const char*, 10> kMigrationPoints = {
    "working_copy", "settings", "users", "messages", "mail", "mail_error",
    "committed", "backup_linked", "store_replaced", "master_removed",
};

struct MigrationOptions {
    IMigrationProgress* progress = nullptr;  // may be null
    // For tests (a process killed at a named point): called at each of kMigrationPoints.
    std::function<void(std::string_view point)> atPoint;
};

// Migrates the store at `location` when its master file is there; see above. Never throws.
[[nodiscard]] MigrationResult Migrate(const StoreLocation& location,
                                      const MigrationOptions& options = {});

// True when the master file lies in the data directory of `location`.
[[nodiscard]] bool MasterFileExists(const StoreLocation& location);
