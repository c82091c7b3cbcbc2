#pragma once
// The installed store: creating a new store file with its tables, indexes and initial settings.
// The program itself never creates a store; memora-initdb and the tests do.

#include <string>
#include <utility>
#include <vector>

// The receive log: the phone mails the poll took and did nothing with. A store made before the log
// existed lacks the table; its first log write creates it in the same transaction, so an existing
// installation needs no upgrade step and loses nothing.
inline constexpr const char* kRecvLogTable =
    "CREATE TABLE IF NOT EXISTS recv_log (log_no INTEGER PRIMARY KEY AUTOINCREMENT, recv_date TEXT, "
    "address TEXT, subject TEXT, reason TEXT, detail TEXT)";
// Rows the receive log keeps; each write removes the older ones.
inline constexpr int kRecvLogRows = 1000;

enum class StoreCreateResult {
    Created,
    Exists,  // the path is taken; nothing was touched
    Failed,  // nothing is left behind
};

// Creates a new encrypted store file at `path` (mode 0600) keyed with `password`: the tables user,
// memora, def_data, mail, mail_error and recv_log, the indexes their queries use, and one def_data
// row for every settings key with its initial value. All or nothing; never overwrites.
StoreCreateResult CreateStoreFile(const std::string& path, const std::string& password);

// Creates the same tables, indexes and settings in the database `server` names, which must have no
// tables yet (Exists when it has any; nothing is touched then). All or nothing.
struct MdbServer;
StoreCreateResult CreateStoreOnServer(const MdbServer& server);

class CMdbAccess;
// The tables and indexes alone, in the unit the caller has begun. False when a statement failed.
[[nodiscard]] bool WriteStoreTables(CMdbAccess& db);
// Created when the database `db` is connected to has no tables, Exists when it has any, Failed when
// that could not be read.
StoreCreateResult CheckEmptyDatabase(CMdbAccess& db);

// The settings rows a new store starts with, in key order: key and initial value (Shift_JIS;
// empty means NULL).
const std::vector<std::pair<std::string, std::string>>& InitialSettings();
