#pragma once
// A fresh, real store file per test. Creating a store derives its key from the password (about
// 30 ms), so one template store is made per test program and each test gets a copy of it in a
// temporary directory of its own; copies share the template's salt and so its derived key.

#include "store/DataStore.h"
#include "store/MdbAccess.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

inline constexpr const char* kTestPassword = "test pass;word='x'";
// Card ids of the users SaveUsers registers.
inline constexpr const char* kAnn = "0123456789ABCDEF";
inline constexpr const char* kBob = "FEDCBA9876543210";
inline constexpr const char* kCy = "00112233AABBCCDD";

// A temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "memora-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return JoinStorePath(m_path, name); }

private:
    std::string m_path;
};

// The per-program template store, created on first use.
inline const std::string& TemplateStorePath()
{
    static TempDir dir;
    static const std::string path = [] {
        const std::string file = dir.File("template.mdb");
        EXPECT_EQ(CreateStoreFile(file, kTestPassword), StoreCreateResult::Created);
        return file;
    }();
    return path;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        std::filesystem::copy_file(TemplateStorePath(), StorePath());
        m_location = {m_dir.Path(), kTestPassword};
        m_store = Open();
        ASSERT_TRUE(m_store->IsOpen());
    }

    // Registers Ann, Bob and Cy in this order; Cy has no mail address.
    void SaveUsers()
    {
        m_store->saveUser(kAnn, "Ann", "ann@example.jp", 1);
        m_store->saveUser(kBob, "Bob", "bob@example.jp", 2);
        m_store->saveUser(kCy, "Cy", "", 3);
    }

    std::string StorePath() const { return m_dir.File(kStoreFileName); }

    // A new connection whose queue cut-off is the fixture's `m_now`.
    std::unique_ptr<CDataStore> Open()
    {
        auto store = std::make_unique<CDataStore>(m_location);
        store->SetClock([this] { return m_now; });
        return store;
    }

    // Runs a statement on a connection of its own, to look at what the store holds.
    RowList Query(const std::string& sqlTemplate, const FieldMap& params = {})
    {
        CMdbAccess db(StorePath(), StoreConnectText(kTestPassword));
        RowList rows;
        EXPECT_GE(db.selectMdb(sqlTemplate, rows, params), 0) << db.GetLastError();
        return rows;
    }

    // The one value of a one-row, one-column query; "<none>" when no row came back.
    std::string QueryValue(const std::string& sqlTemplate, const FieldMap& params = {})
    {
        const RowList rows = Query(sqlTemplate, params);
        return rows.empty() || rows.front().empty() ? "<none>" : rows.front().begin()->second;
    }

    TempDir m_dir;
    StoreLocation m_location;
    std::string m_now = "20240401120000000";
    std::unique_ptr<CDataStore> m_store;
};
