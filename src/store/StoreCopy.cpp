// Copying the store while it is in use; see StoreCopy.h.

#include "store/StoreCopy.h"

#include "store/MdbAccess.h"
#include "store/MigrationFiles_p.h"
#include "store/StoreFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace {

StoreCopyResult OpenFailure(MdbOpenStatus status)
{
    switch (status) {
    case MdbOpenStatus::Missing: return StoreCopyResult::StoreMissing;
    case MdbOpenStatus::Refused: return StoreCopyResult::StoreRefused;
    default: return StoreCopyResult::StoreFailed;
    }
}

StoreCopyResult WriteFailure(const CMdbAccess& db)
{
    return IsDiskFullError(db.GetLastError()) ? StoreCopyResult::DiskFull : StoreCopyResult::WriteFailed;
}

// Exports the store into the empty file `copyPath`; `counts` are the store's rows in the same
// transaction, so they are what the copy must hold. `db` is left open for the caller.
StoreCopyResult Export(CMdbAccess& db, const std::string& copyPath, const std::string& password, bool hold,
                       StoreTableCounts& counts)
{
    if (!db.IsOpen()) {
        return OpenFailure(db.GetOpenStatus());
    }
    RowList rows;
    // Kept after the commit, so that the lock outlives the copy; the copy itself is released.
    if (hold && db.selectMdb("PRAGMA main.locking_mode = EXCLUSIVE", rows) != 1) {
        return StoreCopyResult::StoreFailed;
    }
    // Keyed with the password itself, not the raw key the connection uses: the copy gets a salt of
    // its own, and the password must open it as it opens the store.
    if (db.updateMdb("ATTACH DATABASE '?file' AS copy KEY '?secret'", {{"file", copyPath}, {"secret", password}}) < 0) {
        return StoreCopyResult::CannotCreate;
    }
    // A deferred transaction takes the read lock with the counts, and the export reads under it;
    // an exclusive one waits until no writer is inside a transaction and keeps everyone out.
    if (db.updateMdb(hold ? "BEGIN EXCLUSIVE" : "BEGIN") < 0 || !CountStoreTables(db, counts)) {
        db.Rollback();
        return StoreCopyResult::StoreFailed;
    }
    if (db.selectMdb("SELECT sqlcipher_export('copy')", rows) < 0 || !db.Commit()) {
        const StoreCopyResult failure = WriteFailure(db);
        db.Rollback();
        return failure;
    }
    (void)db.updateMdb("DETACH DATABASE copy");
    return StoreCopyResult::Copied;
}

bool SyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

}  // namespace

bool GiveStoreAccess(const std::string& path, const std::string& storePath)
{
    struct stat model {};
    mode_t mode = 0;
    if (::stat(storePath.c_str(), &model) == 0) {
        mode = model.st_mode & 0660;
    } else {
        const std::string dir = std::filesystem::path(storePath).parent_path().string();
        if (::stat(dir.empty() ? "." : dir.c_str(), &model) != 0) {
            return false;
        }
        mode = (model.st_mode & 0070) != 0 ? 0660 : 0600;
    }
    struct stat current {};
    if (::stat(path.c_str(), &current) != 0) {
        return false;
    }
    if (current.st_gid != model.st_gid && ::chown(path.c_str(), static_cast<uid_t>(-1), model.st_gid) != 0) {
        return false;
    }
    return ::chmod(path.c_str(), mode) == 0;
}

StoreCopyResult CopyStoreFile(const std::string& storePath, const std::string& copyPath,
                              const std::string& password, StoreTableCounts& counts,
                              std::unique_ptr<CMdbAccess>* heldStore)
{
    counts.clear();
    const std::filesystem::path target(copyPath);
    const std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
    // Hidden while it is made, so that nobody takes a half-made file for a copy.
    std::string hiddenName = ".";
    hiddenName += target.filename().string();
    hiddenName += ".partial";
    const std::string temporary = (target.parent_path() / hiddenName).string();
    struct stat existing {};
    if (::lstat(copyPath.c_str(), &existing) == 0) {
        return StoreCopyResult::Exists;
    }
    // A half-made copy of an earlier run that was ended holds nothing of value.
    RemoveWorkFiles(temporary);
    // Made here, private, before SQLite sees it: SQLite would create it readable by everyone.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return StoreCopyResult::CannotCreate;
    }
    ::close(fd);
    if (!GiveStoreAccess(temporary, storePath)) {
        RemoveWorkFiles(temporary);
        return StoreCopyResult::CannotCreate;
    }
    auto store = std::make_unique<CMdbAccess>(storePath, StoreConnectText(password));
    StoreTableCounts storeCounts;
    StoreCopyResult result = Export(*store, temporary, password, heldStore != nullptr, storeCounts);
    if (result == StoreCopyResult::Copied &&
        (CheckStoreFile(temporary, password, counts) != StoreCheckResult::Sound || counts != storeCounts)) {
        result = StoreCopyResult::CheckFailed;
    }
    if (result == StoreCopyResult::Copied && !SyncFile(temporary)) {
        result = StoreCopyResult::WriteFailed;
    }
    // A link never replaces a file of that name, as a rename would.
    if (result == StoreCopyResult::Copied && ::link(temporary.c_str(), copyPath.c_str()) != 0) {
        result = errno == EEXIST ? StoreCopyResult::Exists : StoreCopyResult::WriteFailed;
    }
    RemoveWorkFiles(temporary);
    if (result != StoreCopyResult::Copied) {
        counts.clear();
        return result;
    }
    if (!SyncDirectory(dir)) {
        counts.clear();
        ::unlink(copyPath.c_str());
        return StoreCopyResult::WriteFailed;
    }
    if (heldStore != nullptr) {
        *heldStore = std::move(store);
    }
    return result;
}
