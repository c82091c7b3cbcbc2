#pragma once
// A consistent copy of the store taken while the board runs: SQLCipher's export into a new file
// keyed with the installation's own password, inside one read transaction, so the copy is the store
// as one moment saw it and never holds an unencrypted byte. The copy is checked (StoreCheck.h) and
// its rows compared with the store's at that moment before it counts as made.

#include "store/StoreCheck.h"

#include <memory>
#include <string>

class CMdbAccess;

enum class StoreCopyResult {
    Copied,
    StoreMissing,  // no store file
    StoreRefused,  // the store does not open with this password
    StoreFailed,   // the store could not be read (permissions, I/O, held by a writer too long)
    Exists,        // the target path is taken; nothing was touched
    CannotCreate,  // the target could not be created or given the store's group
    DiskFull,      // the copy did not fit
    WriteFailed,   // the export or its commit failed
    CheckFailed,   // the copy did not pass the check or its rows differ from the store's
};

// Copies the store file `storePath` to the new file `copyPath` (never overwriting) with the store's
// group and mode less others' bits, and makes it durable: the copy is made and checked under a
// hidden temporary name beside it, then linked into place and the directory flushed. `counts`
// receives the rows the copy holds per table. On any failure nothing is left at `copyPath`.
//
// With `heldStore`, the copy is taken under an exclusive lock instead of a read lock, and on success
// the connection that holds that lock is handed over: until the caller destroys it no other
// connection reads or writes the store, so the store can be replaced by another file with nothing
// written to it after the copy.
[[nodiscard]] StoreCopyResult CopyStoreFile(const std::string& storePath, const std::string& copyPath,
                                            const std::string& password, StoreTableCounts& counts,
                                            std::unique_ptr<CMdbAccess>* heldStore = nullptr);

// Gives the file `path` the store's group and the store's mode less others' bits; when there is no
// store yet, the group of the store's directory, readable by that group when the directory is.
// False with errno when either cannot be set.
[[nodiscard]] bool GiveStoreAccess(const std::string& path, const std::string& storePath);
