#pragma once
// Importing the store of the board's Windows version (an Access .mdb file): the rows of its five
// tables, as mdb-json prints them, go into a source store of our format, and the usual migration
// carries that into a fresh master, which becomes the store. Texts arrive in UTF-8 (mdbtools reads
// Jet 4's UCS-2, and Jet 3's code page when MDB_JET3_CHARSET names it) and are stored as code
// page 932, NEC and IBM rows included; a text without a code page 932 form stops the import.

#include "store/Migration.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The five tables an old file must have, in the order they are read.
inline constexpr const char* kMdbImportTables[] = {"def_data", "user", "memora", "mail", "mail_error"};

// Hands every mdb-json line of `table` to `line` (which answers false to stop); answers false,
// with the reason in `error`, when the table cannot be read.
using MdbTableReader = std::function<bool(const std::string& table,
                                          const std::function<bool(std::string_view line)>& line,
                                          std::string& error)>;

struct MdbImportResult {
    bool imported = false;
    std::string message;                      // UTF-8, Japanese, when not imported
    std::vector<std::string> ignoredColumns;  // "table.column" of the old file that no table here has
    MigrationResult migration;                // the migration of the source store
};

// Imports into the data directory of `location`, which must hold neither "memora.mdb" nor the
// master file; on success it holds the new store and, as the backup, the source store. On failure
// nothing of the import is left behind.
[[nodiscard]] MdbImportResult ImportMdb(const StoreLocation& location, const MdbTableReader& read,
                                        IMigrationProgress* progress = nullptr);
