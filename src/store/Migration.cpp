// Migrate: refusal checks, the working copy, the transaction of the five steps and the swap. See
// Migration.h for the guarantees; the order of the file operations below is what keeps them.

#include "store/Migration.h"

#include "runtime/DateTime.h"
#include "store/MdbKey_p.h"
#include "store/MigrationFiles_p.h"
#include "store/MigrationSteps_p.h"
#include "store/StoreFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kUnchanged = "データは移行前のまま残っています。";
constexpr const char* kFiveTables =
    "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' "
    "AND name IN ('user', 'memora', 'def_data', 'mail', 'mail_error')";

struct MigrationPaths {
    std::string dataDir;
    std::string store;
    std::string master;
    std::string work;
};

MigrationPaths PathsOf(const StoreLocation& location)
{
    return {location.dataDir, JoinStorePath(location.dataDir, kStoreFileName),
            JoinStorePath(location.dataDir, kMasterFileName),
            JoinStorePath(location.dataDir, kMigrationWorkFileName)};
}

// The working copy with its journal, and the super-journal a commit cut short leaves beside the
// store (the copy's journal, now gone, was the only one naming it).
void RemoveMigrationLeftovers(const MigrationPaths& paths)
{
    RemoveWorkFiles(paths.work);
    RemoveStaleSuperJournals(paths.store);
}

MigrationResult Ended(MigrationOutcome outcome, std::string message = {})
{
    MigrationResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

MigrationResult Cancelled(const std::string& reason)
{
    return Ended(MigrationOutcome::Failed, reason + "データの移行を取り消しました。" + kUnchanged);
}

bool Count(CMdbAccess& db, const std::string& sql, long long& value, const FieldMap& params = {})
{
    RowList rows;
    if (db.selectMdb(sql, rows, params) != 1) {
        return false;
    }
    value = std::atoll(FieldValue(rows.front(), "n").c_str());
    return true;
}

// True when the store already holds the mark of a migration from this master.
bool MigratedFrom(CMdbAccess& store, const std::string& masterSha256)
{
    long long marks = 0;
    long long tables = 0;
    return Count(store, std::string("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' "
                                    "AND name = '") + kMigrationMarkTable + "'", tables) &&
           tables == 1 &&
           Count(store, std::string("SELECT count(*) AS n FROM ") + kMigrationMarkTable +
                            " WHERE master_sha256 = '?sha'", marks, {{"sha", masterSha256}}) &&
           marks > 0;
}

// Empty when the master is fit to receive the store, else why not.
std::string MasterRefusal(const MigrationPaths& paths, const std::string& password)
{
    CMdbAccess master(paths.master, StoreConnectText(password));
    if (!master.IsOpen()) {
        return master.GetOpenStatus() == MdbOpenStatus::Refused
                   ? "マスタファイル「マスタ ～ memora.mdb」がデータベースのパスワードで開けないため、"
                     "データの移行を行いませんでした。"
                   : "マスタファイル「マスタ ～ memora.mdb」を開けないため、データの移行を行いませんでした。";
    }
    long long tables = 0;
    long long rows = 0;
    if (!Count(master, kFiveTables, tables) || tables != 5) {
        return "マスタファイル「マスタ ～ memora.mdb」に必要な表がそろっていないため、"
               "データの移行を行いませんでした。";
    }
    if (!Count(master, "SELECT (SELECT count(*) FROM user) + (SELECT count(*) FROM memora) + "
                       "(SELECT count(*) FROM mail) + (SELECT count(*) FROM mail_error) AS n", rows) ||
        rows != 0) {
        return "マスタファイル「マスタ ～ memora.mdb」に設定のほかのデータがすでに入っているため、"
               "データの移行を行いませんでした。";
    }
    return {};
}

// The key text that opens the working copy (a copy of the master, so the master's salt): the raw
// key, so that attaching it costs no key derivation.
std::string WorkingCopyKey(const std::string& masterPath, const std::string& password)
{
    if (IsRawKeyText(password)) {
        return password;
    }
    MdbSalt salt{};
    if (ReadMdbSalt(masterPath, salt) != MdbSaltRead::Ok) {
        return {};
    }
    if (const std::optional<std::string> remembered = RememberedKeyText(password, salt)) {
        return *remembered;
    }
    return DeriveRawKey(password, salt);
}

void AtPoint(const MigrationOptions& options, const char* point)
{
    if (options.atPoint) {
        options.atPoint(point);
    }
}

// Fills the working copy inside one transaction over the store and the attached copy, and commits
// only when every table matched its source. False with the reason in `failure`.
bool FillWorkingCopy(const MigrationPaths& paths, const std::string& password,
                     const std::string& masterSha256, const MigrationOptions& options,
                     std::vector<MigrationTableCount>& counts, std::string& failure)
{
    CMdbAccess db(paths.store, StoreConnectText(password));
    const std::string key = WorkingCopyKey(paths.master, password);
    RowList mode;
    // A rollback journal, not WAL: one commit covers the attached file atomically. The store is
    // only read, so a deferred begin leaves it out of the commit: one file, no super-journal.
    if (!db.IsOpen() || key.empty() ||
        db.updateMdb("ATTACH DATABASE '?file' AS work KEY '?cipher'",
                     {{"file", paths.work}, {"cipher", key}}) < 0 ||
        db.selectMdb("PRAGMA work.journal_mode = DELETE", mode) != 1 ||
        db.selectMdb("PRAGMA work.synchronous = FULL", mode) < 0 || !db.Begin(CMdbAccess::BeginMode::Deferred)) {
        failure = IsDiskFullError(db.GetLastError()) ? "ディスクの空き容量が足りないため、"
                                                     : "作業用のファイルを開けないため、";
        return false;
    }
    CMigrationSteps steps(db, options.progress);
    using Step = bool (CMigrationSteps::*)(MigrationTableCount&);
    static constexpr Step kSteps[] = {&CMigrationSteps::CopySettings, &CMigrationSteps::CopyUsers,
                                      &CMigrationSteps::CopyMessages, &CMigrationSteps::CopyTakenMail,
                                      &CMigrationSteps::CopyMailErrors};
    bool filled = true;
    for (std::size_t i = 0; filled && i < std::size(kSteps); ++i) {
        MigrationTableCount count;
        filled = (steps.*kSteps[i])(count);
        if (filled) {
            counts.push_back(count);
            AtPoint(options, kMigrationPoints[i + 1]);
        }
    }
    filled = filled && steps.KeepMessageCounter() &&
             steps.MarkMigrated(masterSha256, StoreTimestampNow().GetText());
    if (!filled || !db.Commit()) {
        const std::string engineError = filled ? db.GetLastError() : steps.EngineError();
        db.Rollback();
        failure = IsDiskFullError(engineError) ? std::string("ディスクの空き容量が足りないため、")
                  : filled                     ? std::string("移行したデータを書き込めないため、")
                                               : steps.Failure() + "。";
        return false;
    }
    return true;
}

// Keeps the old store as the backup and puts the filled copy in its place; false (the store as it
// was) when either step fails.
bool SwapIn(const MigrationPaths& paths, const MigrationOptions& options, std::string& backupName)
{
    backupName = std::string("bk") + StoreTimestampNow().GetText() + ".mdb";
    const std::string backup = JoinStorePath(paths.dataDir, backupName);
    if (::link(paths.store.c_str(), backup.c_str()) != 0 || !SyncDirectory(paths.dataDir)) {
        ::unlink(backup.c_str());
        return false;
    }
    AtPoint(options, "backup_linked");
    // The new store is reached as the old one was: an installation that shares it through a group
    // keeps that group and its mode (the copy was private to us while it was filled).
    struct stat old {};
    if (::stat(paths.store.c_str(), &old) != 0 || ::chmod(paths.work.c_str(), old.st_mode & 0770) != 0 ||
        (old.st_gid != ::getegid() && ::chown(paths.work.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) ||
        ::rename(paths.work.c_str(), paths.store.c_str()) != 0) {
        ::unlink(backup.c_str());
        return false;
    }
    // From here on the new store is in place; a directory that cannot be flushed now is flushed by
    // the system later, and a start that finds the master again recognises it by the mark.
    (void)SyncDirectory(paths.dataDir);
    AtPoint(options, "store_replaced");
    ::unlink(paths.master.c_str());
    (void)SyncDirectory(paths.dataDir);
    AtPoint(options, "master_removed");
    return true;
}

}  // namespace

bool MasterFileExists(const StoreLocation& location)
{
    struct stat status {};
    return ::stat(PathsOf(location).master.c_str(), &status) == 0;
}

MigrationResult Migrate(const StoreLocation& location, const MigrationOptions& options)
{
    const MigrationPaths paths = PathsOf(location);
    if (!MasterFileExists(location)) {
        return Ended(MigrationOutcome::NoMaster);
    }
    std::string masterSha256;
    {
        CMdbAccess store(paths.store, StoreConnectText(location.password));
        if (!store.IsOpen()) {
            return Ended(MigrationOutcome::NoStore,
                         "データファイル「memora.mdb」を開けないため、データの移行を行えません。");
        }
        if (!FileSha256(paths.master, masterSha256)) {
            return Ended(MigrationOutcome::Refused, "マスタファイル「マスタ ～ memora.mdb」を"
                                                    "読めないため、データの移行を行いませんでした。");
        }
        if (MigratedFrom(store, masterSha256)) {
            // The previous start was ended after the swap, before the master was removed.
            RemoveMigrationLeftovers(paths);
            ::unlink(paths.master.c_str());
            (void)SyncDirectory(paths.dataDir);
            return Ended(MigrationOutcome::AlreadyMigrated);
        }
        long long tables = 0;
        if (!Count(store, kFiveTables, tables) || tables != 5) {
            return Ended(MigrationOutcome::Refused, "データファイル「memora.mdb」に必要な表が"
                                                    "そろっていないため、データの移行を行いませんでした。");
        }
    }
    if (std::string refusal = MasterRefusal(paths, location.password); !refusal.empty()) {
        return Ended(MigrationOutcome::Refused, std::move(refusal));
    }
    // A copy left by a start that ended before its commit holds nothing of value.
    RemoveMigrationLeftovers(paths);
    if (!CopyNewFile(paths.master, paths.work)) {
        return Cancelled(errno == ENOSPC || errno == EDQUOT ? "ディスクの空き容量が足りないため、"
                                                            : "作業用のファイルを作れないため、");
    }
    AtPoint(options, "working_copy");
    MigrationResult result = Ended(MigrationOutcome::Migrated);
    std::string failure;
    if (!FillWorkingCopy(paths, location.password, masterSha256, options, result.counts, failure)) {
        RemoveMigrationLeftovers(paths);
        return Cancelled(failure);
    }
    AtPoint(options, "committed");
    if (!SwapIn(paths, options, result.backupFile)) {
        RemoveMigrationLeftovers(paths);
        return Cancelled("新しいデータファイルに切り替えられないため、");
    }
    return result;
}
