#pragma once
// A fresh, real store file per test, in a temporary directory of its own. Deriving a key from a
// passphrase costs about 30 ms, and over a second under AddressSanitizer (OpenSSL allocates on
// every round), so most tests key their store with a raw key, which SQLCipher uses as it is: one
// template store per test program, copied for each test. Tests of the passphrase path say so.
//
// AnyStoreTest runs the same tests on both backends: the store file, and a store on a private
// PostgreSQL cluster (one cluster and one template database per test program, a fresh database
// copied from the template for each test).

#include "store/DataStore.h"
#include "store/MdbAccess.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include "peers/PostgresServer.h"

#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

// A raw key in SQLCipher's notation: no derivation.
inline constexpr const char* kTestPassword =
    "x'00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF'";
// A passphrase as an installation has one, with the characters that would break a spliced key.
inline constexpr const char* kTestPassphrase = "test pass;word='x'";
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

// Another connection holding the exclusive lock of the store file at `path` while it lives (or
// until Release): any other connection's read or write waits out its busy time and fails.
class ExclusiveStoreLock {
public:
    explicit ExclusiveStoreLock(const std::string& path, const std::string& password = kTestPassword)
        : m_db(path, StoreConnectText(password))
    {
        EXPECT_GE(m_db.updateMdb("BEGIN EXCLUSIVE"), 0) << m_db.GetLastError();
    }
    void Release() { m_db.Rollback(); }

private:
    CMdbAccess m_db;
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

enum class StoreBackend { SqlCipher, Postgres };

inline const auto kBothStoreBackends = ::testing::Values(StoreBackend::SqlCipher, StoreBackend::Postgres);

inline std::string StoreBackendName(const ::testing::TestParamInfo<StoreBackend>& info)
{
    return info.param == StoreBackend::SqlCipher ? "SqlCipher" : "Postgres";
}

// The test program's PostgreSQL cluster, started on first use (nullptr, with the reason in a
// test failure, when it cannot be).
inline peers::CPostgresServer* TestCluster()
{
    static peers::CPostgresServer server;
    static const bool started = [] {
        const bool ok = server.Start();
        EXPECT_TRUE(ok) << server.GetError();
        return ok;
    }();
    return started ? &server : nullptr;
}

// The name of the cluster's database with a new store, made on first use; "" when it could not be.
inline const std::string& ServerTemplateDatabase()
{
    static const std::string name = [] {
        peers::CPostgresServer* server = TestCluster();
        if (server == nullptr || !server->Exec("CREATE DATABASE store_template")) {
            return std::string();
        }
        const StoreCreateResult created = CreateStoreOnServer(MdbServer{server->SocketConninfo("store_template")});
        EXPECT_EQ(created, StoreCreateResult::Created);
        return created == StoreCreateResult::Created ? std::string("store_template") : std::string();
    }();
    return name;
}

// A database of the test cluster copied from the template store while it lives.
class ServerStoreDatabase {
public:
    ServerStoreDatabase()
    {
        static std::atomic<int> counter{0};
        const std::string name = "store_" + std::to_string(++counter);
        peers::CPostgresServer* server = TestCluster();
        if (server == nullptr || ServerTemplateDatabase().empty()) {
            return;
        }
        EXPECT_TRUE(server->Exec("CREATE DATABASE " + name + " TEMPLATE " + ServerTemplateDatabase())) << server->GetError();
        m_name = name;
    }
    ~ServerStoreDatabase()
    {
        if (!m_name.empty()) {
            EXPECT_TRUE(TestCluster()->Exec("DROP DATABASE " + m_name + " WITH (FORCE)")) << TestCluster()->GetError();
        }
    }
    ServerStoreDatabase(const ServerStoreDatabase&) = delete;
    ServerStoreDatabase& operator=(const ServerStoreDatabase&) = delete;

    const std::string& Name() const { return m_name; }
    MdbServer Server() const { return {TestCluster()->SocketConninfo(m_name)}; }

private:
    std::string m_name;
};

class StoreTest : public ::testing::Test {
protected:
    // The password of the test's store; a fixture of the passphrase path returns kTestPassphrase.
    virtual std::string Password() const { return kTestPassword; }
    virtual StoreBackend Backend() const { return StoreBackend::SqlCipher; }

    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_location = {m_dir.Path(), Password()};
        if (Backend() == StoreBackend::Postgres) {
            m_database = std::make_unique<ServerStoreDatabase>();
            ASSERT_FALSE(m_database->Name().empty());
            m_location.server = m_database->Server();
        } else if (Password() == kTestPassword) {
            std::filesystem::copy_file(TemplateStorePath(), StorePath());
        } else {
            ASSERT_EQ(CreateStoreFile(StorePath(), Password()), StoreCreateResult::Created);
        }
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

    // A connection of the test's own to its store.
    std::unique_ptr<CMdbAccess> Connect() const { return OpenStoreConnection(m_location); }

    // Runs one statement on a connection of its own; false (a test failure) when it failed.
    bool RunStatement(const std::string& sql)
    {
        const std::unique_ptr<CMdbAccess> db = Connect();
        const bool ran = db->updateMdb(sql) >= 0;
        EXPECT_TRUE(ran) << sql << ": " << db->GetLastError();
        return ran;
    }

    // Makes every statement of `event` ("DELETE ON memora") fail until ClearFailure(event), as a
    // full disk or a lock held too long would.
    void InjectFailure(const std::string& event)
    {
        if (Backend() == StoreBackend::SqlCipher) {
            RunStatement("CREATE TRIGGER injected BEFORE " + event + " BEGIN SELECT RAISE(ABORT, 'injected'); END");
            return;
        }
        RunStatement("CREATE OR REPLACE FUNCTION injected() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN RAISE EXCEPTION 'injected'; END$$");
        RunStatement("CREATE TRIGGER injected BEFORE " + event + " FOR EACH ROW EXECUTE FUNCTION injected()");
    }
    void ClearFailure(const std::string& event)
    {
        RunStatement(Backend() == StoreBackend::SqlCipher ? std::string("DROP TRIGGER injected")
                                                  : "DROP TRIGGER injected" + event.substr(event.find(" ON ")));
    }

    // An expression answering "null", "integer" or "text": how `column` holds its value.
    std::string TypeOf(const std::string& column) const
    {
        return Backend() == StoreBackend::SqlCipher
                   ? "typeof(" + column + ")"
                   : "CASE WHEN " + column + " IS NULL THEN 'null' ELSE pg_typeof(" + column + ")::text END";
    }

    // Runs a statement on a connection of its own, to look at what the store holds.
    RowList Query(const std::string& sqlTemplate, const FieldMap& params = {})
    {
        const std::unique_ptr<CMdbAccess> db = OpenStoreConnection(m_location);
        RowList rows;
        EXPECT_GE(db->selectMdb(sqlTemplate, rows, params), 0) << db->GetLastError();
        return rows;
    }

    // The one value of a one-row, one-column query; "<none>" when no row came back.
    std::string QueryValue(const std::string& sqlTemplate, const FieldMap& params = {})
    {
        const RowList rows = Query(sqlTemplate, params);
        return rows.empty() || rows.front().empty() ? "<none>" : rows.front().begin()->second;
    }

    TempDir m_dir;
    std::unique_ptr<ServerStoreDatabase> m_database;  // before m_store: dropped after it closes
    StoreLocation m_location;
    std::string m_now = "20240401120000000";
    std::unique_ptr<CDataStore> m_store;
};

// StoreTest on each backend in turn: TEST_P, and INSTANTIATE_STORE_BACKENDS(fixture). A test of
// the store file alone uses the same fixture under another name with TEST_F (gtest keeps the two
// kinds of test in suites of their own).
class AnyStoreTest : public StoreTest, public ::testing::WithParamInterface<StoreBackend> {
protected:
    StoreBackend Backend() const override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return test != nullptr && test->value_param() != nullptr ? GetParam() : StoreBackend::SqlCipher;
    }
};

#define INSTANTIATE_STORE_BACKENDS(fixture) \
    INSTANTIATE_TEST_SUITE_P(Backends, fixture, kBothStoreBackends, StoreBackendName)
