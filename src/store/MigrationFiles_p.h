#pragma once
// File work of the migration and of backups: working copies, digests, durable swaps. Each
// answers false with errno kept for the caller (ENOSPC tells a full disk). Internal to the store.

#include <string>

// The SHA-256 of the file's bytes as 64 lower-case hex digits; false when it cannot be read.
[[nodiscard]] bool FileSha256(const std::string& path, std::string& hexDigest);

// Copies `from` to the new file `to` (mode 0600, never overwriting) and makes it durable; on
// failure nothing is left at `to`.
[[nodiscard]] bool CopyNewFile(const std::string& from, const std::string& to);

// Flushes the directory itself, so that links, renames and removals in it survive a crash.
[[nodiscard]] bool SyncDirectory(const std::string& dir);

// Removes the working copy and its rollback journal; a missing file is fine.
void RemoveWorkFiles(const std::string& workPath);

// Removes any super-journal left beside the store at `storePath` by a migration commit that was cut
// short. Only for the migration, which alone writes the store and its copy in one transaction.
void RemoveStaleSuperJournals(const std::string& storePath);

// True when the error text is SQLite's for a full disk.
bool IsDiskFullError(const std::string& engineError);
