// Checking a store file; see StoreCheck.h.

#include "store/StoreCheck.h"

#include "store/MdbAccess.h"
#include "store/MdbTemplate_p.h"
#include "store/StoreFiles.h"

#include <cstdlib>

namespace {

constexpr const char* kStoreTables[] = {"user", "memora", "def_data", "mail", "mail_error"};

}  // namespace

bool CountStoreTables(CMdbAccess& db, StoreTableCounts& counts)
{
    counts.clear();
    RowList tables;
    if (db.selectMdb("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", tables) < 0) {
        return false;
    }
    for (const FieldMap& table : tables) {
        const std::string& name = FieldValue(table, "name");
        RowList rows;
        // The name comes from the file itself, so it is quoted as an identifier, never spliced raw.
        if (db.selectMdb("SELECT count(*) AS n FROM " + QuoteMdbIdentifier(name), rows) != 1) {
            return false;
        }
        counts[name] = std::atoll(FieldValue(rows.front(), "n").c_str());
    }
    return true;
}

StoreCheckResult CheckStoreFile(const std::string& path, const std::string& password,
                                StoreTableCounts& counts)
{
    counts.clear();
    CMdbAccess db(path, StoreConnectText(password));
    switch (db.GetOpenStatus()) {
    case MdbOpenStatus::Open: break;
    case MdbOpenStatus::Missing: return StoreCheckResult::Missing;
    case MdbOpenStatus::Refused: return StoreCheckResult::Refused;
    default: return StoreCheckResult::Failed;
    }
    RowList verdict;
    // A damaged page that no longer decrypts fails the check itself rather than answering rows.
    if (db.selectMdb("PRAGMA integrity_check", verdict) != 1 || FieldValue(verdict.front(), "integrity_check") != "ok") {
        return StoreCheckResult::Corrupt;
    }
    if (!CountStoreTables(db, counts)) {
        return StoreCheckResult::Corrupt;
    }
    for (const char* table : kStoreTables) {
        if (counts.count(table) == 0) {
            return StoreCheckResult::NotStore;
        }
    }
    return StoreCheckResult::Sound;
}
