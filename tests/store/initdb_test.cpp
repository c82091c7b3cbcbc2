// memora-initdb as an installer runs it: the files it creates, what they hold, and what it refuses.

#include "StoreFixture.h"

#include "store/MemoraConf.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives an empty string, so two missing files would compare as equal.
// Compare only files already known to exist.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the exit code of memora-initdb, or -1 when it did not end by exiting. The arguments go
// to the shell as they are, so a value with spaces must arrive already quoted.
int RunInitDb(const std::string& arguments)
{
    const int status = std::system((std::string(MEMORA_INITDB) + " " + arguments + " >/dev/null 2>&1").c_str());
    // std::system returns a wait status, not the exit code: on Linux, exit code 2 arrives as 512
    // and has to be unpacked.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True only for exactly owner read and write, mode 0600. Any further bit for the owner, group or
// others fails the check, and so does a missing file.
bool IsPrivateFile(const std::string& path)
{
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::all) ==
           (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The memora.conf memora-initdb wrote in base (empty when it cannot be read).
MemoraConf WrittenConf(const TempDir& base)
{
    MemoraConf conf;
    EXPECT_EQ(ReadMemoraConf(base.File(kConfFileName), conf), ConfStatus::Ok);
    return conf;
}

TEST(InitDbTest, CreatesConfAndStoreOnceAndNeverOverwrites)
{
    TempDir base;
    ASSERT_EQ(RunInitDb("--base " + base.Path()), 0);
    const std::string confPath = base.File(kConfFileName);
    const std::string storePath = JoinStorePath(base.File("data"), kStoreFileName);
    EXPECT_TRUE(IsPrivateFile(confPath));
    EXPECT_TRUE(IsPrivateFile(storePath));

    MemoraConf conf;
    ASSERT_EQ(ReadMemoraConf(confPath, conf), ConfStatus::Ok);
    // Without --random-password and --card, the conf gets a fixed password and the pcsc reader.
    EXPECT_EQ(conf.password, "Tq0mRv5oZg0sWh8zPi2");
    EXPECT_EQ(conf.cardBackend, "pcsc");

    {
        // The inner block closes this connection before the file's bytes are taken below, so it
        // cannot change the file between the two comparisons.
        CDataStore store({base.File("data"), conf.password});
        ASSERT_TRUE(store.IsOpen());
        FieldMap settings;
        store.getDefault(settings);
        EXPECT_EQ(settings.size(), InitialSettings().size());
        std::string mode;
        store.getStartMode(mode);
        EXPECT_EQ(mode, "detail");
        EXPECT_EQ(store.existAdmin(), -1);
        // The added user makes the store differ from a newly created one, so a file made again in
        // its place would show up in the byte comparison.
        store.saveUser("0123456789ABCDEF", "Ann", "", 1);
    }

    const std::string storeBefore = ReadFileBytes(storePath);
    const std::string confBefore = ReadFileBytes(confPath);
    // Exit code 1 means refused because of what is already there. Options that cannot be accepted
    // give 2 instead.
    EXPECT_EQ(RunInitDb("--base " + base.Path()), 1);
    // A new random password in the conf would no longer open the existing store, so this run must
    // leave both files alone too.
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --random-password"), 1);
    EXPECT_EQ(ReadFileBytes(storePath), storeBefore);
    EXPECT_EQ(ReadFileBytes(confPath), confBefore);

    // A master file for the migration: same password, its own name, the current store untouched.
    ASSERT_EQ(RunInitDb("--base " + base.Path() + " --master"), 0);
    const std::string masterPath = JoinStorePath(base.File("data"), kMasterFileName);
    EXPECT_TRUE(IsPrivateFile(masterPath));
    // Opening the master file with the password from the conf is the proof that both files share
    // it.
    CMdbAccess master(masterPath, StoreConnectText(conf.password));
    ASSERT_TRUE(master.IsOpen());
    RowList rows;
    EXPECT_EQ(master.selectMdb("SELECT count(*) AS n FROM def_data", rows), 1);
    EXPECT_EQ(FieldValue(rows[0], "n"), std::to_string(InitialSettings().size()));
    EXPECT_EQ(ReadFileBytes(storePath), storeBefore);
}

TEST(InitDbTest, RandomPasswordAndSimulatedReader)
{
    TempDir base;
    ASSERT_EQ(RunInitDb("--base " + base.Path() + " --random-password --card sim"), 0);
    const MemoraConf conf = WrittenConf(base);
    EXPECT_EQ(conf.cardBackend, "sim");
    EXPECT_EQ(conf.password.size(), 24U);
    EXPECT_NE(conf.password, "Tq0mRv5oZg0sWh8zPi2");
    // The first open shows that the store was created with the password written to the conf. The
    // second shows that the fixed one was not used for the file.
    EXPECT_TRUE(CDataStore({base.File("data"), conf.password}).IsOpen());
    EXPECT_FALSE(CDataStore({base.File("data"), "Tq0mRv5oZg0sWh8zPi2"}).IsOpen());
}

TEST(InitDbTest, NamesTheRcs380Reader)
{
    TempDir base;
    ASSERT_EQ(RunInitDb("--base " + base.Path() + " --card rcs380"), 0);
    EXPECT_EQ(WrittenConf(base).cardBackend, "rcs380");
}

TEST(InitDbTest, RefusesUnknownOptions)
{
    TempDir base;
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --card felica"), 2);
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --overwrite"), 2);
    // Options are checked before anything is written, so neither refused run leaves a conf behind.
    EXPECT_FALSE(std::filesystem::exists(base.File(kConfFileName)));
}

// --postgresql: a memora.conf naming the database, the tables made there once, never twice.
TEST(InitDbServerTest, CreatesTheStoreInAnEmptyDatabaseOnce)
{
    peers::CPostgresServer* server = TestCluster();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Exec("CREATE DATABASE initdb_board")) << server->GetError();
    const std::string conninfo = server->SocketConninfo("initdb_board");
    TempDir base;
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --postgresql"), 1) << "no memora.conf, no --conninfo";
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --postgresql --conninfo '" + conninfo + " password=x'"), 1);
    // Clears a conf that a refused run may have left. remove does not fail when there is none, so
    // the next run starts from an empty base either way.
    std::filesystem::remove(base.File(kConfFileName));
    // The single quotes keep the conninfo, with its spaces, one shell argument.
    ASSERT_EQ(RunInitDb("--base " + base.Path() + " --postgresql --conninfo '" + conninfo + "' --card sim"), 0);
    EXPECT_TRUE(IsPrivateFile(base.File(kConfFileName)));
    const MemoraConf conf = WrittenConf(base);
    EXPECT_EQ(conf.storeBackend, "postgresql");
    EXPECT_EQ(conf.conninfo, conninfo);
    EXPECT_EQ(conf.cardBackend, "sim");
    {
        // The file password stays empty: the server settings taken from the conf decide where this
        // store is opened.
        StoreLocation location{base.File("data"), ""};
        location.server = StoreServerOf(conf);
        CDataStore store(location);
        ASSERT_TRUE(store.IsOpen());
        FieldMap settings;
        store.getDefault(settings);
        EXPECT_EQ(settings.size(), InitialSettings().size());
        EXPECT_EQ(store.saveUser("0123456789ABCDEF", "Ann", "", 1), 0);
    }
    // No --conninfo this time: the database is found through the memora.conf written above, and
    // its existing tables cause the refusal.
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --postgresql"), 1) << "the tables are there";
    EXPECT_EQ(RunInitDb("--base " + base.Path()), 1) << "memora.conf names no store file";
    EXPECT_EQ(RunInitDb("--base " + base.Path() + " --postgresql --master"), 2);
    // FORCE ends sessions still connected to the database. PostgreSQL otherwise refuses to drop a
    // database in use.
    EXPECT_TRUE(server->Exec("DROP DATABASE initdb_board WITH (FORCE)")) << server->GetError();
}

}  // namespace
