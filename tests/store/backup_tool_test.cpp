// memora-backup as an administrator and the daily timer run it: the copy is encrypted with the
// store's password (checked with the real sqlite3 and sqlcipher shells), takes the store's group and
// mode less others' bits, the rotation keeps the newest copies, and a restore puts a copy back or
// refuses a file that is not this installation's and changes nothing.

#include "StoreFixture.h"

#include "store/MemoraConf.h"
#include "store/StoreCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

// SetUp opens the new store with this, so it has to equal the password memora-initdb sets when
// none is given.
constexpr const char* kInstallPassword = "Tq0mRv5oZg0sWh8zPi2";
// Stored as Ann's name, then searched for in raw file bytes and shell output to tell whether
// content can be read.
constexpr const char* kMarkerName = "Marker Yamada";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The command goes through the shell, which splits and unquotes its arguments. Each run overwrites
// out.txt and err.txt, so their contents are read into the result at once. The status is -1 when
// the shell did not exit normally.
ToolRun RunCommand(const std::string& command, const TempDir& scratch)
{
    const std::string out = scratch.File("out.txt");
    const std::string err = scratch.File("err.txt");
    const int status = std::system((command + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out), ReadFileBytes(err)};
}

// The set makes two listings comparable whatever order the directory returns, and sorts the names
// for Copies. A missing directory throws.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// An installation made by memora-initdb with its default password, Ann registered.
class BackupToolTest : public ::testing::Test {
protected:
    // The store connection closes when SetUp returns, so the tool later runs without a connection
    // of the test open. Each test starts from one user.
    void SetUp() override
    {
        ASSERT_EQ(RunCommand(std::string(MEMORA_INITDB) + " --base " + m_base.Path(), m_scratch).status, 0);
        CDataStore store(Location());
        ASSERT_EQ(store.saveUser(kAnn, kMarkerName, "ann@example.jp", 1), 0);
    }

    StoreLocation Location() const { return {m_base.File("data"), kInstallPassword}; }
    std::string StorePath() const { return JoinStorePath(m_base.File("data"), kStoreFileName); }
    std::string BackupDir() const { return m_base.File("backups"); }

    // The arguments are appended unquoted, so "--keep 2 dir" reaches the tool as three words. With
    // none, the copy goes to the backups directory under the base.
    ToolRun Backup(const std::string& arguments = {})
    {
        return RunCommand(std::string(MEMORA_BACKUP) + " --base " + m_base.Path() + " " + arguments, m_scratch);
    }

    // The copies memora-backup made in `dir`, oldest first.
    static std::vector<std::string> Copies(const std::string& dir)
    {
        std::vector<std::string> copies;
        for (const std::string& name : Names(dir)) {
            // 28 is 7 for "memora-", 17 for the timestamp digits and 4 for ".mdb";
            // "memora-notes.mdb" has 16 and is left out. As the timestamps have equal width, name
            // order is time order.
            if (name.rfind("memora-", 0) == 0 && name.size() == 28) {
                copies.push_back(JoinStorePath(dir, name));
            }
        }
        return copies;
    }

    // Returns the newest copy by name, or "" when there is none, which also records a failure if
    // the run failed.
    std::string MakeOneCopy()
    {
        const ToolRun run = Backup();
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> copies = Copies(BackupDir());
        return copies.empty() ? std::string() : copies.back();
    }

    // Any result but Sound gives -1, which no expected count equals, so one comparison checks both
    // the file's soundness and its content.
    long long Users(const std::string& path)
    {
        StoreTableCounts counts;
        return CheckStoreFile(path, kInstallPassword, counts) == StoreCheckResult::Sound ? counts.at("user") : -1;
    }

    TempDir m_base;
    // Kept apart from the base so that output files and hand-made stores do not appear in the
    // listings of the data directory.
    TempDir m_scratch;
};

TEST_F(BackupToolTest, TheCopyIsEncryptedWithTheStoresPasswordAndReadsOnlyWithIt)
{
    const ToolRun run = Backup();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> copies = Copies(BackupDir());
    ASSERT_EQ(copies.size(), 1U);
    const std::string& copy = copies.front();
    EXPECT_NE(run.out.find(copy), std::string::npos);
    EXPECT_EQ(Names(BackupDir()).size(), 1U);  // no temporary file left beside it

    EXPECT_EQ(ReadFileBytes(copy).find(kMarkerName), std::string::npos);
    // An unencrypted SQLite file begins with this text; searching from position 0 looks at the
    // start only.
    EXPECT_EQ(ReadFileBytes(copy).rfind("SQLite format 3", 0), std::string::npos);
    const std::string query = " 'SELECT user_name FROM user;'";
    EXPECT_NE(RunCommand("sqlite3 " + copy + query, m_scratch).status, 0);
    const ToolRun keyless = RunCommand("sqlcipher " + copy + query, m_scratch);
    // Without the key the sqlcipher shell is judged by what it prints: no name, and some error.
    // Its exit status is not relied on.
    EXPECT_EQ(keyless.out.find(kMarkerName), std::string::npos);
    EXPECT_NE(keyless.err, "");
    const ToolRun keyed =
        RunCommand("sqlcipher " + copy + " \"PRAGMA key = '" + kInstallPassword + "';\"" + query, m_scratch);
    EXPECT_NE(keyed.out.find(kMarkerName), std::string::npos) << keyed.err;
    EXPECT_EQ(Users(copy), 1);
}

TEST_F(BackupToolTest, TheCopyHasTheStoresGroupAndModeWithoutOthersBits)
{
    struct Case {
        mode_t store;
        mode_t copy;
    };
    // As root (the package's test and CI) the store is also given another group than root's own.
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    // The uid of -1 leaves the owner as it is. Under root, a copy that merely took the creating
    // process's group would fail the group check below.
    ASSERT_EQ(::chown(StorePath().c_str(), static_cast<uid_t>(-1), group), 0);
    for (const Case& c : {Case{0600, 0600}, Case{0640, 0640}, Case{0660, 0660}, Case{0664, 0660}, Case{0666, 0660}}) {
        ASSERT_EQ(::chmod(StorePath().c_str(), c.store), 0);
        // Clears the previous round's copy, so the one found is made from the mode just set.
        std::filesystem::remove_all(BackupDir());
        const std::string copy = MakeOneCopy();
        struct stat status {};
        ASSERT_EQ(::stat(copy.c_str(), &status), 0);
        // The mask drops the file type and keeps all permission bits. A store of 0664 must give
        // 0660: the last digit goes, the group's stays.
        EXPECT_EQ(status.st_mode & 07777, c.copy) << std::oct << c.store;
        EXPECT_EQ(status.st_gid, group);
    }
}

TEST_F(BackupToolTest, RotationKeepsTheNewestCopiesAndNeverTheOneJustMade)
{
    const std::string dest = m_scratch.File("dest");
    std::filesystem::create_directory(dest);
    // Older copies, one dated in the future (a clock set back since), and files that are no copies.
    for (const char* name : {"memora-20200101000000000.mdb", "memora-20210101000000000.mdb",
                             "memora-29991231000000000.mdb", "memora-notes.mdb", "notes.txt"}) {
        // The content is no store at all, so the rotation has to go by the name alone.
        WriteFileBytes(JoinStorePath(dest, name), "x");
    }
    ToolRun run = Backup("--keep 2 " + dest);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> copies = Copies(dest);
    // Three dated files and the new copy make four; keeping two removes those of 2020 and 2021.
    ASSERT_EQ(copies.size(), 2U);
    const std::string made = copies.front();  // named for today, so before the one of 2999
    EXPECT_EQ(copies.back(), JoinStorePath(dest, "memora-29991231000000000.mdb"));
    EXPECT_EQ(Users(made), 1);

    run = Backup("--keep 1 " + dest);
    ASSERT_EQ(run.status, 0) << run.err;
    copies = Copies(dest);
    ASSERT_EQ(copies.size(), 1U);
    // By name the copy of 2999 is the newest, yet with one to keep it has to go, as does the first
    // run's copy, because the copy just made must stay.
    EXPECT_NE(copies.front(), made);
    EXPECT_NE(copies.front(), JoinStorePath(dest, "memora-29991231000000000.mdb"));
    EXPECT_EQ(Users(copies.front()), 1);
    EXPECT_TRUE(std::filesystem::exists(JoinStorePath(dest, "memora-notes.mdb")));
    EXPECT_TRUE(std::filesystem::exists(JoinStorePath(dest, "notes.txt")));
}

TEST_F(BackupToolTest, ARestorePutsTheCopyBackAndKeepsTheFormerStore)
{
    const std::string copy = MakeOneCopy();
    const std::string copyBytes = ReadFileBytes(copy);
    {
        // Bob is added after the copy was taken, so the copy holds one user and the store two; the
        // counts below tell which is which. The block closes the connection before the restore.
        CDataStore store(Location());
        ASSERT_EQ(store.saveUser(kBob, "Bob", "", 2), 0);
    }
    const ToolRun run = Backup("--restore " + copy);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Users(StorePath()), 1);
    EXPECT_EQ(ReadFileBytes(copy), copyBytes);  // the copy itself stays as it was

    std::vector<std::string> kept;
    for (const std::string& name : Names(m_base.File("data"))) {
        // The former store stays in the data directory under a name beginning with "bk". It must
        // hold both users, and the tool's output must give its file name.
        if (name.rfind("bk", 0) == 0) {
            kept.push_back(m_base.File("data") + "/" + name);
        }
    }
    ASSERT_EQ(kept.size(), 1U) << run.out;
    EXPECT_EQ(Users(kept.front()), 2);
    EXPECT_NE(run.out.find(kept.front().substr(kept.front().rfind('/') + 1)), std::string::npos);
}

TEST_F(BackupToolTest, ARestoreRefusesAFileThatIsNotThisInstallationsStoreAndChangesNothing)
{
    const std::string copy = MakeOneCopy();
    const std::string foreign = m_scratch.File("foreign.mdb");
    ASSERT_EQ(CreateStoreFile(foreign, "another installation"), StoreCreateResult::Created);
    const std::string damaged = m_scratch.File("damaged.mdb");
    std::string bytes = ReadFileBytes(copy);
    // Overwrites 64 bytes in the middle and keeps the length, so the start of the file is still
    // good and only a check of the later pages can find the damage.
    bytes.replace(bytes.size() / 2, 64, std::string(64, '\x5a'));
    WriteFileBytes(damaged, bytes);
    const std::string tableless = m_scratch.File("tableless.mdb");
    {
        // This one opens with the right password but lacks the store's tables, so a matching key
        // alone must not be enough.
        CMdbAccess db(tableless, StoreConnectText(kInstallPassword), MdbOpenMode::CreateNew);
        ASSERT_GE(db.updateMdb("CREATE TABLE notes (line TEXT)"), 0);
    }
    const std::string plain = m_scratch.File("plain.mdb");
    ASSERT_EQ(RunCommand("sqlite3 " + plain + " 'CREATE TABLE user (user_id TEXT);'", m_scratch).status, 0);
    const std::string text = m_scratch.File("text.mdb");
    WriteFileBytes(text, "not a database at all\n");

    // Taken after the copy and before any restore, as the baseline each refusal is compared with.
    const std::string storeBefore = ReadFileBytes(StorePath());
    const std::set<std::string> dataBefore = Names(m_base.File("data"));
    for (const std::string& file : {m_scratch.File("missing.mdb"), foreign, damaged, tableless, plain, text}) {
        const ToolRun run = Backup("--restore " + file);
        EXPECT_EQ(run.status, 1) << file;
        // The reason in both languages, and that nothing was changed.
        EXPECT_NE(run.err.find("データファイルは元のままです。"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("The store is unchanged."), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(StorePath()), storeBefore) << file;
        // Comparing the names as well shows that a refused restore leaves neither a kept copy nor
        // a temporary file behind.
        EXPECT_EQ(Names(m_base.File("data")), dataBefore) << file;
    }
}

TEST_F(BackupToolTest, RefusesUsageErrorsAndAMissingConfiguration)
{
    for (const char* arguments : {"--keep 0", "--keep many", "--keep", "--restore", "--restore a.mdb --keep 3",
                                  "--restore a.mdb dest", "one two", "--overwrite"}) {
        // Status 2 means wrong usage, while a well-formed request that cannot be carried out gives
        // 1.
        EXPECT_EQ(Backup(arguments).status, 2) << arguments;
    }
    // The refusals must come before the tool creates anything; this test's base has had no
    // successful backup.
    EXPECT_FALSE(std::filesystem::exists(BackupDir()));
    // A base without an installation: the arguments are valid, so the status is 1 and the message
    // names the configuration file.
    TempDir empty;
    const ToolRun run = RunCommand(std::string(MEMORA_BACKUP) + " --base " + empty.Path(), m_scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("memora.conf"), std::string::npos);
}

}  // namespace
