#pragma once
// Whether a file is a sound store of this installation: it opens with the installation's password,
// SQLite's integrity check passes, and it has the five tables. Backups are checked this way before
// they are kept, and a file is checked this way before it replaces the store.

#include <map>
#include <string>

// Rows of every table of a store file, by table name.
using StoreTableCounts = std::map<std::string, long long>;

enum class StoreCheckResult {
    Sound,
    Missing,   // no such file
    Refused,   // not opened with this password: another installation's key, or no store at all
    Failed,    // could not be read (permissions, I/O)
    Corrupt,   // opened, but the integrity check found damage
    NotStore,  // opened and sound, but without the store's tables
};

// Checks the file at `path` and fills `counts` with the rows of each of its tables.
[[nodiscard]] StoreCheckResult CheckStoreFile(const std::string& path, const std::string& password,
                                              StoreTableCounts& counts);

class CMdbAccess;

// Fills `counts` with the rows of every table of the open connection's main file (inside the
// caller's transaction, when it has one); false when a statement failed.
[[nodiscard]] bool CountStoreTables(CMdbAccess& db, StoreTableCounts& counts);
