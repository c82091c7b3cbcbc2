#pragma once
// Moving a board's store file into an empty PostgreSQL database: the tables, every row with its
// ids, and the id counters, in one unit on the server that is committed only after every row read
// back from the server equals the row of the file. On any failure the database is left empty.

#include "store/MdbAccess.h"

#include <string>

enum class StoreServerCopyResult {
    Copied,
    StoreNotOpen,   // the store file does not open (missing, wrong password, busy)
    ServerNotOpen,  // the server was not reached or refused the connection
    NotEmpty,       // the database has tables already; nothing was touched
    ReadFailed,     // a table of the store file could not be read
    WriteFailed,    // the server refused a table, a row (a text that is no Shift_JIS) or the commit
    CheckFailed,    // a row read back differs from the store file's
};

// `report` says per table how many rows were copied, or what failed (never a value of a row).
[[nodiscard]] StoreServerCopyResult CopyStoreToServer(const std::string& storePath, const std::string& password,
                                                      const MdbServer& server, std::string& report);
