/*
 * Makes a temporary directory, then a store file in it, on construction; callers check IsReady
 * before using the location.
 */
#pragma once
// A fresh encrypted store for a mail benchmark, in a temporary directory removed at the end.

#include "peers/PeerProcess.h"
#include "store/DataStore.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <string>

class CBenchStore {
public:
    static constexpr const char* kPassword = "bench";

    CBenchStore() : m_dir(peers::MakeTempDir("memora-bench-")), m_location{m_dir, kPassword}
    {
        // Stays false for any result but Created; an empty directory name skips the creation.
        m_ready = !m_dir.empty() && CreateStoreFile(GetPath(), kPassword) == StoreCreateResult::Created;
    }
    ~CBenchStore() { peers::RemoveTree(m_dir); }
    // A copy's destructor would remove the directory the other object still uses.
    CBenchStore(const CBenchStore&) = delete;
    CBenchStore& operator=(const CBenchStore&) = delete;

    bool IsReady() const { return m_ready; }
    const StoreLocation& GetLocation() const { return m_location; }
    std::string GetPath() const { return JoinStorePath(m_dir, kStoreFileName); }
    std::string GetConnectText() const { return StoreConnectText(kPassword); }

private:
    // Must stay declared before m_location, whose initializer reads it.
    std::string m_dir;
    StoreLocation m_location;
    bool m_ready = false;
};
