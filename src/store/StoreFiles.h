#pragma once
// Names of the store's files. File names on this system are UTF-8.

#include <string>

// The store file in the data directory.
inline constexpr const char* kStoreFileName = "memora.mdb";
// The master file a new installation brings for the migration, in the data directory.
inline constexpr const char* kMasterFileName = "マスタ ～ memora.mdb";
// The installation's configuration (database password, card backend), in the base directory.
inline constexpr const char* kConfFileName = "memora.conf";

// `dir` + "/" + `name` (no doubled separator).
inline std::string JoinStorePath(const std::string& dir, const std::string& name)
{
    if (dir.empty() || dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

// The connect text that opens a store file with this password.
inline std::string StoreConnectText(const std::string& password) { return ";PWD=" + password; }
