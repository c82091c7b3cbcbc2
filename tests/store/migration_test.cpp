// Migration of a previous version's store into a new version's master: what arrives, what is left
// behind, and that every failure and every crash leaves a store the next start can use.

#include "StoreFixture.h"

#include "store/Migration.h"
#include "store/StoreRequests.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// "伝言" in Shift_JIS: the text of every message, followed by its number.
constexpr const char* kMessageText = "\x93\x60\x8C\xBE";
// "伝言板管理者" in Shift_JIS: a settings value that must arrive byte for byte.
constexpr const char* kSjisUserName = "\x93\x60\x8C\xBE\x94\xC2\x8A\xC7\x97\x9D\x8E\xD2";
// Rows of the old store that the rules leave behind: no writer, no recipient, no date.
constexpr int kRowsWithoutParty = 3;
// The highest numbers were purged before the migration; the counter must not give them again.
constexpr int kPurgedAtTop = 5;
// Well formed as a raw SQLCipher key, 64 hex digits for 32 bytes, so files fail to open because
// the key does not fit and not because of its form.
constexpr const char* kOtherKey = "x'FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100'";

// Reads a file whole for byte comparisons. A file that cannot be opened gives an empty string, so
// a missing store never equals the saved bytes of a real one.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A negative result from updateMdb is an error. The ASSERT leaves only this function, so the
// caller goes on with its next statement after a failure.
void Exec(CMdbAccess& db, const std::string& sql, const FieldMap& params = {})
{
    ASSERT_GE(db.updateMdb(sql, params), 0) << sql << ": " << db.GetLastError();
}

// Fills a store like a previous version's: old settings keys, users with and without mail, an
// administrator, `messages` messages in every combination of states, taken POP3 ids and errors.
void FillOldStore(const std::string& path, int messages)
{
    CMdbAccess db(path, StoreConnectText(kTestPassword));
    ASSERT_TRUE(db.IsOpen());
    ASSERT_TRUE(db.Begin());
    // The previous version knew neither the SMTP nor the POP3 keys, except the SMTP account here,
    // which must win over its old name.
    Exec(db, "DELETE FROM def_data WHERE column_name LIKE 'mail_smtp%' OR column_name LIKE 'mail_pop%'");
    // What the migration test expects of these: mail_server_ip feeds both the SMTP and the POP3
    // address, mail_server_port only the SMTP port. mail_acount loses to the mail_smtp_acount that
    // is already there but still fills the POP3 account. obsolete_key has no new name and is
    // counted as skipped.
    const FieldMap old = {{"mail_server_ip", "smtp.example.jp"}, {"mail_server_port", "587"},
                          {"mail_acount", "old-account"},       {"mail_password", "secret"},
                          {"mail_smtp_acount", "new-account"},  {"obsolete_key", "gone"}};
    for (const auto& [key, value] : old) {
        Exec(db, "INSERT INTO def_data (column_name, column_value) VALUES ('?k', '?v')",
             {{"k", key}, {"v", value}});
    }
    Exec(db, "UPDATE def_data SET column_value = 'kanryaku' WHERE column_name = 'kido_mode'");
    Exec(db, "UPDATE def_data SET column_value = '?v' WHERE column_name = 'mail_user'",
         {{"v", kSjisUserName}});
    // Cy has NULL and Di an empty text for the address, and Di's kengen is empty as well: the
    // empty values must arrive as NULL, the NULL ones unchanged.
    Exec(db, "INSERT INTO user (user_id, user_name, mail, order_id, kengen) VALUES "
             "('0123456789ABCDEF', 'Ann', 'ann@example.jp', 1, 'M'), "
             "('FEDCBA9876543210', '?name', 'bob@example.jp', 2, NULL), "
             "('00112233AABBCCDD', 'Cy', NULL, 3, NULL), ('1111222233334444', 'Di', '', 4, '')",
         {{"name", kSjisUserName}});
    // Every state of both notices, read and unread, deleted on either side or both.
    Exec(db, "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_send_date, "
             "ret_read_date, wrt_send, wrt_send_date, from_del_flg, to_del_flg) "
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?count) "
             "SELECT CASE i % 3 WHEN 0 THEN '0123456789ABCDEF' WHEN 1 THEN 'FEDCBA9876543210' "
             "ELSE '00112233AABBCCDD' END, "
             "CASE i % 4 WHEN 0 THEN 'FEDCBA9876543210' WHEN 1 THEN '00112233AABBCCDD' "
             "WHEN 2 THEN '0123456789ABCDEF' ELSE '1111222233334444' END, "
             "printf('2024%02d%02d%02d0000%03d', 1 + i % 12, 1 + i % 28, i % 24, i % 1000), "
             "CASE WHEN i % 97 = 0 THEN '' ELSE '?text' || i END, "
             "CAST(i % 4 AS TEXT), CASE WHEN i % 5 = 0 THEN NULL ELSE '20240501000000000' END, "
             "CASE WHEN i % 2 = 0 THEN NULL ELSE '20240502000000000' END, "
             "CAST(1 + i % 3 AS TEXT), CASE WHEN i % 3 = 0 THEN NULL ELSE '20240503000000000' END, "
             "CASE WHEN i % 7 = 0 THEN '1' END, CASE WHEN i % 11 = 0 THEN '1' END FROM n",
         {{"count", std::to_string(messages)}, {"text", kMessageText}});
    // The table was empty, so memora_id equals i in the insert above. With 10000 messages this
    // removes 9996 to 10000 and leaves 9995, while the counter stays at 10000.
    Exec(db, "DELETE FROM memora WHERE memora_id > ?top", {{"top", std::to_string(messages - kPurgedAtTop)}});
    // These three take the next numbers, 10001 to 10003 in a store of 10000, and are not carried.
    // They still move the counter, so the first message written after the migration must be 10004.
    Exec(db, "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, wrt_send) VALUES "
             "('', 'FEDCBA9876543210', '20240101000000000', 'no writer', '0', '1'), "
             "('0123456789ABCDEF', NULL, '20240101000000000', 'no recipient', '0', '1'), "
             "('0123456789ABCDEF', 'FEDCBA9876543210', '', 'no date', '0', '1')");
    Exec(db, "INSERT INTO mail (uid, read_date) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
             "SELECT i + 1 FROM n WHERE i < 50) SELECT 'uid-' || i, '20240401000000000' FROM n");
    // The errors refer to messages 3, 6 and so on up to 60. In a store of 30 messages some of
    // these numbers belong to no message, and the migration has to carry such errors all the same.
    Exec(db, "INSERT INTO mail_error (mail_kbn, memora_id, user_id, address, server, port, "
             "error_date, error_msg) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
             "WHERE i < 20) SELECT CAST(2 + i % 2 AS TEXT), i * 3, 'FEDCBA9876543210', "
             "'bob@example.jp', 'smtp.example.jp', '25', printf('202404%02d000000000', i), "
             "'?text' FROM n",
         {{"text", kSjisUserName}});
    // An error from fetching mail has no message, user or address, so those columns are NULL. It
    // makes 21 errors in all.
    Exec(db, "INSERT INTO mail_error (mail_kbn, server, port, error_date, error_msg) "
             "VALUES ('1', 'pop.example.jp', '110', '20240402000000000', 'pop')");
    // Everything above is one transaction, so the rows appear in the file together, here.
    ASSERT_TRUE(db.Commit());
}

class MigrationTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Lets go of the fixture's store object, since these tests compare the file's bytes, open
        // it themselves and have it replaced.
        m_store.reset();
    }

    std::string MasterPath() const { return m_dir.File(kMasterFileName); }
    std::string WorkPath() const { return m_dir.File(kMigrationWorkFileName); }

    // Another password than the store's gives a master that the migration cannot open with its own
    // key.
    void MakeMaster(const std::string& password = kTestPassword)
    {
        ASSERT_EQ(CreateStoreFile(MasterPath(), password), StoreCreateResult::Created);
    }

    // Runs a statement on the master before the migration (a trigger, a row).
    void OnMaster(const std::string& sql)
    {
        // The connection lives only for this call, so the master is closed again before a test
        // reads its bytes.
        CMdbAccess master(MasterPath(), StoreConnectText(kTestPassword));
        Exec(master, sql);
    }

    std::vector<std::string> Backups() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            // With start position 0, rfind looks at the beginning of the name alone, so this is a
            // prefix test.
            if (name.rfind("bk", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Rows of `table` that are in one file and not in the other, both ways; the carried rows of
    // the old file as the rules carry them (empty values as NULL, rows without party left out).
    long long Differences(const std::string& newStore, const std::string& oldStore,
                          const std::string& table, const std::string& columns,
                          const std::string& carriedColumns, const std::string& carried)
    {
        CMdbAccess db(newStore, StoreConnectText(kTestPassword));
        // Afterwards main is the new store and old the file to compare with, each opened with its
        // own key clause.
        Exec(db, "ATTACH DATABASE '?f' AS old KEY '?k'", {{"f", oldStore}, {"k", kTestPassword}});
        const std::string source = "SELECT " + carriedColumns + " FROM old." + table + " WHERE " + carried;
        const std::string copy = "SELECT " + columns + " FROM main." + table;
        RowList rows;
        // EXCEPT treats two NULLs as equal, which a comparison with = would not, so rows with NULL
        // columns can match. It works on sets and does not notice a row that is there twice or
        // once too few; the tests check the row counts separately.
        EXPECT_EQ(db.selectMdb("SELECT (SELECT count(*) FROM (" + source + " EXCEPT " + copy +
                                   ")) + (SELECT count(*) FROM (" + copy + " EXCEPT " + source + ")) AS n",
                               rows), 1)
            << db.GetLastError();
        // A failed query gives -1, which cannot be taken for the 0 of two equal tables.
        return rows.empty() ? -1 : std::stoll(FieldValue(rows.front(), "n"));
    }

    std::string Setting(const std::string& key)
    {
        return QueryValue("SELECT coalesce(column_value, '<null>') AS v FROM def_data "
                          "WHERE column_name = '?k'", {{"k", key}});
    }

    // Checks for leftovers as well as for the two files: a refused or failed migration may leave
    // no working copy, no journal of it and no backup.
    void ExpectUnchanged(const std::string& storeBytes, const std::string& masterBytes)
    {
        EXPECT_EQ(FileBytes(StorePath()), storeBytes);
        EXPECT_EQ(FileBytes(MasterPath()), masterBytes);
        EXPECT_FALSE(fs::exists(WorkPath()));
        EXPECT_FALSE(fs::exists(WorkPath() + "-journal"));
        EXPECT_TRUE(Backups().empty());
    }
};

// Records what the migration reports. texts and updates run in parallel, one entry per step, with
// updates counting the progress calls of that step.
struct RecordedProgress : IMigrationProgress {
    void OnStepText(const std::string& text) override { texts.push_back(text); updates.push_back(0); }
    void OnStepProgress(int position, int count) override
    {
        // Needs an OnStepText before the first progress call: updates is empty until then and
        // back() would have no element.
        ++updates.back();
        last = {position, count};
    }
    void OnStepEnd() override { ++ends; }
    std::vector<std::string> texts;
    std::vector<int> updates;
    std::pair<int, int> last;
    int ends = 0;
};

TEST_F(MigrationTest, CarriesEveryStateKeepsNumbersAndReportsSkippedRows)
{
    constexpr int kMessages = 10000;
    FillOldStore(StorePath(), kMessages);
    MakeMaster();
    const std::string oldBytes = FileBytes(StorePath());
    // Kept from the old store to compare with what number 4321 stands for after the migration.
    const std::string oldMessage = QueryValue("SELECT memora FROM memora WHERE memora_id = 4321");

    RecordedProgress progress;
    const MigrationResult result = Migrate(m_location, {&progress, nullptr});

    ASSERT_EQ(result.outcome, MigrationOutcome::Migrated) << result.message;
    const std::string backup = m_dir.File(result.backupFile);
    // The backup must be the old store byte for byte, not a fresh copy of its contents.
    EXPECT_EQ(FileBytes(backup), oldBytes);
    EXPECT_FALSE(fs::exists(MasterPath()));
    EXPECT_FALSE(fs::exists(WorkPath()));
    EXPECT_EQ(fs::status(StorePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"諸設定", "ユーザ", "伝言", "メール", "メールエラー"}));
    EXPECT_EQ(progress.ends, 5);
    // Step 2 is the messages, with 9998 old rows to go through. At most 101 calls are allowed, so
    // progress must not be reported row by row.
    EXPECT_LE(progress.updates[2], 101);
    // The last step is the mail errors, 20 + 1 rows, and it must end at its full count.
    EXPECT_EQ(progress.last, (std::pair<int, int>{21, 21}));

    const int carriedMessages = kMessages - kPurgedAtTop;
    ASSERT_EQ(result.counts.size(), 5U);
    EXPECT_EQ(result.counts[0].skipped, 1);  // obsolete_key
    EXPECT_EQ(result.counts[1].carried, 4);
    EXPECT_EQ(result.counts[2].table, "memora");
    EXPECT_EQ(result.counts[2].carried, carriedMessages);
    EXPECT_EQ(result.counts[2].skipped, kRowsWithoutParty);
    EXPECT_EQ(result.counts[3].carried, 50);
    EXPECT_EQ(result.counts[4].carried, 21);

    // Every carried column, numbers included, compared with the backup independently.
    const std::string messageColumns = "memora_id, from_id, to_id, memora_date, memora, ret_send, "
        "ret_send_date, ret_read_date, wrt_send, wrt_send_date, from_del_flg, to_del_flg";
    // The old side of the comparison, with the carrying rule applied: an empty message text is
    // expected as NULL.
    const std::string messageCarried = "memora_id, from_id, to_id, memora_date, NULLIF(memora, ''), "
        "ret_send, ret_send_date, ret_read_date, wrt_send, wrt_send_date, from_del_flg, to_del_flg";
    // For a NULL to_id the condition to_id <> '' is itself NULL, so the filter drops the row
    // without a recipient just as it drops the ones with empty values.
    EXPECT_EQ(Differences(StorePath(), backup, "memora", messageColumns, messageCarried,
                          "from_id <> '' AND to_id <> '' AND memora_date <> ''"), 0);
    EXPECT_EQ(Differences(StorePath(), backup, "user", "user_id, user_name, mail, order_id, kengen",
                          "user_id, user_name, NULLIF(mail, ''), order_id, NULLIF(kengen, '')", "1"), 0);
    EXPECT_EQ(Differences(StorePath(), backup, "mail", "uid, read_date", "uid, read_date", "1"), 0);
    EXPECT_EQ(Differences(StorePath(), backup, "mail_error",
                          "mail_kbn, memora_id, user_id, address, server, port, error_date, error_msg",
                          "mail_kbn, memora_id, user_id, address, server, port, error_date, error_msg", "1"), 0);
    // Each number divisible by 97 got an empty text. The numbers left run from 1 to 9995 without a
    // gap, so there are 9995 / 97 = 103 of them, the last being 9991.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE memora IS NULL"),
              std::to_string(carriedMessages / 97));
    // Cy's address was NULL already and Di's empty one has become NULL, which makes 2.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM user WHERE mail IS NULL OR kengen = ''"), "2");

    // Old keys under their new names; a new name the old store had wins; unknown keys stay behind.
    EXPECT_EQ(Setting("mail_smtp_ip"), "smtp.example.jp");
    EXPECT_EQ(Setting("mail_pop_ip"), "smtp.example.jp");
    EXPECT_EQ(Setting("mail_smtp_port"), "587");
    EXPECT_EQ(Setting("mail_pop_port"), "<null>");
    EXPECT_EQ(Setting("mail_smtp_acount"), "new-account");
    EXPECT_EQ(Setting("mail_pop_acount"), "old-account");
    EXPECT_EQ(Setting("mail_smtp_password"), "secret");
    EXPECT_EQ(Setting("mail_pop_password"), "secret");
    EXPECT_EQ(Setting("mail_user"), kSjisUserName);
    EXPECT_EQ(Setting("kido_mode"), "kanryaku");
    EXPECT_EQ(Setting("obsolete_key"), "<none>");
    EXPECT_EQ(Setting("mail_server_ip"), "<none>");

    // A phone's "既読" for a number from before the migration reaches the same message.
    std::string id = "4321";
    std::string time = "20240601000000000";
    // The arguments are passed as untyped pointers in the order the request expects, the number
    // first and then the time; both strings have to live until the call returns.
    void* readArgs[] = {&id, &time};
    EXPECT_EQ(RunStoreRequest(m_location, "readMemora", readArgs), 0);
    // The old store used another reading time throughout, so this one finds exactly the message
    // that was just marked.
    EXPECT_EQ(QueryValue("SELECT memora FROM memora WHERE ret_read_date = '20240601000000000'"), oldMessage);
    // New messages continue after the old counter, purged numbers included.
    auto store = Open();
    ASSERT_EQ(store->addMemora(kAnn, kBob, "20240601000000000", "new", false), 0);
    // 10000 numbers from the fill and 3 for the rows left behind, so the new message is 10004.
    // Counting on from the highest carried number would give 9996, a number that was in use
    // before.
    EXPECT_EQ(QueryValue("SELECT max(memora_id) FROM memora"), std::to_string(kMessages + kRowsWithoutParty + 1));
}

TEST_F(MigrationTest, NewStoreKeepsTheModeOfTheOldOne)
{
    MakeMaster();
    // Differs from the 0600 of the large test above, so a fixed mode for the new file would fail
    // here.
    fs::permissions(StorePath(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write);
    ASSERT_EQ(Migrate(m_location).outcome, MigrationOutcome::Migrated);
    EXPECT_EQ(fs::status(StorePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}

TEST_F(MigrationTest, WithoutMasterNothingHappens)
{
    const std::string bytes = FileBytes(StorePath());
    // The master is what calls for a migration: without one the store stays as it is and no backup
    // is made.
    EXPECT_EQ(Migrate(m_location).outcome, MigrationOutcome::NoMaster);
    EXPECT_EQ(FileBytes(StorePath()), bytes);
    EXPECT_TRUE(Backups().empty());
}

TEST_F(MigrationTest, PassphraseKeyedFilesMigrate)
{
    // The fixture's store has the other kind of key, so it is replaced by one made with the
    // passphrase; store, master and location must all use the same.
    fs::remove(StorePath());
    ASSERT_EQ(CreateStoreFile(StorePath(), kTestPassphrase), StoreCreateResult::Created);
    MakeMaster(kTestPassphrase);
    const StoreLocation location{m_dir.Path(), kTestPassphrase};
    {
        // The block closes the old store before the migration starts to work on its file.
        CDataStore old(location);
        ASSERT_EQ(old.saveUser(kAnn, "Ann", "", 1), 0);
    }
    ASSERT_EQ(Migrate(location).outcome, MigrationOutcome::Migrated);
    CDataStore migrated(location);
    EXPECT_EQ(migrated.findUser(kAnn), 0);
}

TEST_F(MigrationTest, StoreThatDoesNotOpenStopsStartUp)
{
    MakeMaster();
    // The key does not fit the store. That must be reported with the store's file name, and the
    // master has to stay for the next attempt.
    const MigrationResult result = Migrate({m_dir.Path(), kOtherKey});
    EXPECT_EQ(result.outcome, MigrationOutcome::NoStore);
    EXPECT_NE(result.message.find("memora.mdb"), std::string::npos);
    EXPECT_TRUE(fs::exists(MasterPath()));
}

// A master prepared to spoil the migration, and how that must end: Failed when the copying or its
// check goes wrong, Refused when the master is not fit to be filled at all.
struct FaultCase {
    const char* name;
    std::vector<std::string> masterSql;  // run on the master before the migration
    MigrationOutcome outcome;
    const char* messagePart;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class MigrationFaultTest : public MigrationTest, public ::testing::WithParamInterface<FaultCase> {};

// A trigger in the master makes a statement of the step fail for real; the store and the master
// must stay byte for byte as they were.
TEST_P(MigrationFaultTest, LeavesStoreAndMasterAsTheyWere)
{
    FillOldStore(StorePath(), 200);
    MakeMaster();
    for (const std::string& sql : GetParam().masterSql) {
        OnMaster(sql);
    }
    // Taken after the prepared statements, so the triggers and rows they added count as part of
    // the master that must not change.
    const std::string storeBytes = FileBytes(StorePath());
    const std::string masterBytes = FileBytes(MasterPath());

    const MigrationResult result = Migrate(m_location);

    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_NE(result.message.find(GetParam().messagePart), std::string::npos) << result.message;
    ExpectUnchanged(storeBytes, masterBytes);
}

// For "BEFORE INSERT" and "mail" this gives CREATE TRIGGER fail_mail BEFORE INSERT ON mail BEGIN
// SELECT RAISE(ABORT, 'injected'); END. RAISE(ABORT) makes the statement that set off the trigger
// fail with an error.
std::string Failing(const char* when, const char* table)
{
    return std::string("CREATE TRIGGER fail_") + table + " " + when + " ON " + table +
           " BEGIN SELECT RAISE(ABORT, 'injected'); END";
}

// The settings case uses an UPDATE trigger because the keys are already in the master and get
// their values there; the other steps insert rows. In CopyDiffersFromSource no statement fails:
// the trigger changes message 7 right after it was inserted, and only comparing the copy with the
// old store can find that. The Refused cases are masters that already hold users or messages, or
// lack a table.
INSTANTIATE_TEST_SUITE_P(
    Faults, MigrationFaultTest,
    ::testing::Values(
        FaultCase{"SettingsStatement", {Failing("BEFORE UPDATE", "def_data")}, MigrationOutcome::Failed, "「諸設定」"},
        FaultCase{"UsersStatement", {Failing("BEFORE INSERT", "user")}, MigrationOutcome::Failed, "「ユーザ」"},
        FaultCase{"MessagesStatement", {Failing("BEFORE INSERT", "memora")}, MigrationOutcome::Failed, "「伝言」"},
        FaultCase{"MailStatement", {Failing("BEFORE INSERT", "mail")}, MigrationOutcome::Failed, "「メール」"},
        FaultCase{"MailErrorStatement", {Failing("BEFORE INSERT", "mail_error")}, MigrationOutcome::Failed, "「メールエラー」"},
        FaultCase{"CopyDiffersFromSource",
                  {"CREATE TRIGGER change AFTER INSERT ON memora WHEN NEW.memora_id = 7 BEGIN "
                   "UPDATE memora SET memora = 'changed' WHERE memora_id = 7; END"},
                  MigrationOutcome::Failed, "一致しません"},
        FaultCase{"MasterHoldsMessages",
                  {"INSERT INTO memora (from_id, to_id, memora_date) VALUES ('a', 'b', 'c')"},
                  MigrationOutcome::Refused, "すでに入っている"},
        FaultCase{"MasterHoldsUsers", {"INSERT INTO user (user_id) VALUES ('0123456789ABCDEF')"},
                  MigrationOutcome::Refused, "すでに入っている"},
        FaultCase{"MasterLacksATable", {"DROP TABLE mail_error"}, MigrationOutcome::Refused, "必要な表"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(MigrationTest, MasterKeyedWithAnotherPasswordIsRefused)
{
    FillOldStore(StorePath(), 20);
    MakeMaster(kOtherKey);
    const std::string storeBytes = FileBytes(StorePath());
    const std::string masterBytes = FileBytes(MasterPath());
    const MigrationResult result = Migrate(m_location);
    // Must be told apart from a store that does not open: here the old store's key fits and only
    // the master's does not, and the message has to speak of the password.
    EXPECT_EQ(result.outcome, MigrationOutcome::Refused);
    EXPECT_NE(result.message.find("パスワード"), std::string::npos) << result.message;
    ExpectUnchanged(storeBytes, masterBytes);
}

// The data directory on a tmpfs with room for the store, the master and a little more: the
// working copy starts, then the disk fills while the messages are copied.
TEST_F(MigrationTest, FullDiskLeavesStoreAndMasterAsTheyWere)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    FillOldStore(StorePath(), 10000);
    MakeMaster();
    const std::string storeBytes = FileBytes(StorePath());
    const std::string masterBytes = FileBytes(MasterPath());
    TempDir mountPoint;
    // The two files copied in take one store and one master, which leaves the size of one more
    // master and 64 KiB. A working copy of the empty master fits, but 10000 messages do not.
    const std::string size = "size=" + std::to_string(storeBytes.size() + 2 * masterBytes.size() + 64 * 1024);
    ASSERT_EQ(::mount("tmpfs", mountPoint.Path().c_str(), "tmpfs", 0, size.c_str()), 0) << std::strerror(errno);
    // Unmounts also when a later ASSERT ends the test early. Being declared after mountPoint, it
    // is destroyed first, so the directory is no longer a mount when TempDir cleans up.
    struct Unmount {
        const std::string& path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mountPoint.Path()};
    const std::string dataDir = mountPoint.Path();
    fs::copy_file(StorePath(), JoinStorePath(dataDir, kStoreFileName));
    fs::copy_file(MasterPath(), JoinStorePath(dataDir, kMasterFileName));

    // Runs on the small file system, not on the fixture's directory, whose files serve only as the
    // source of the copies.
    const MigrationResult result = Migrate({dataDir, kTestPassword});

    EXPECT_EQ(result.outcome, MigrationOutcome::Failed);
    EXPECT_NE(result.message.find("ディスクの空き容量"), std::string::npos) << result.message;
    EXPECT_EQ(FileBytes(JoinStorePath(dataDir, kStoreFileName)), storeBytes);
    EXPECT_EQ(FileBytes(JoinStorePath(dataDir, kMasterFileName)), masterBytes);
    EXPECT_FALSE(fs::exists(JoinStorePath(dataDir, kMigrationWorkFileName)));
}

// The names of the files created in `dir` since `watch` was added, from an inotify descriptor.
std::vector<std::string> CreatedNames(int watch)
{
    std::vector<std::string> names;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n = 0;
    // One read returns as many whole events as fit. The descriptor is non-blocking, so once the
    // queue is empty read gives -1 and the loop ends instead of waiting.
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A length of 0 means the event carries no name, as for the watched directory itself.
            if (event->len > 0) {
                names.emplace_back(event->name);
            }
            // Events vary in length: the 16 byte header is followed by len bytes, the name with
            // its zero padding. With len 16 the next event starts 32 bytes further on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

// A commit of the working copy cut short by a kill left a super-journal beside the store, naming
// the copy's journal. The next migration removes it with the copy; its own commit makes none.
TEST_F(MigrationTest, LeavesNoSuperJournalBehind)
{
    FillOldStore(StorePath(), 30);
    MakeMaster();
    const std::string oldBytes = FileBytes(StorePath());
    const std::string leftover = StorePath() + "-mj3F2A1B9C0";
    // SQLite's format for this file: the names of the journals that belong to the commit, each
    // ended by a zero byte.
    std::ofstream(leftover, std::ios::binary) << WorkPath() << "-journal" << '\0';
    // Not a database at all: the migration has to discard the leftover and start afresh, not try
    // to open or continue it.
    std::ofstream(WorkPath(), std::ios::binary) << "half a copy";
    std::ofstream(WorkPath() + "-journal", std::ios::binary) << "a journal naming " << leftover;
    // Watching starts after the leftovers were written, so their names do not appear among the
    // created files and the check for "-mj" below sees the migration's own files.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(watch, m_dir.Path().c_str(), IN_CREATE), 0) << std::strerror(errno);

    const MigrationResult result = Migrate(m_location);
    const std::vector<std::string> created = CreatedNames(watch);
    ::close(watch);

    ASSERT_EQ(result.outcome, MigrationOutcome::Migrated) << result.message;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(WorkPath() + "-journal"));
    EXPECT_EQ(FileBytes(m_dir.File(result.backupFile)), oldBytes);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), std::to_string(30 - kPurgedAtTop));
    ASSERT_FALSE(created.empty());  // the watch saw the migration's own files
    for (const std::string& name : created) {
        // Looking at the directory afterwards would not be enough: a super-journal made for a
        // commit is deleted when the commit is done, and only the recorded creations show that it
        // was there.
        EXPECT_EQ(name.find("-mj"), std::string::npos) << name;
    }
}

class MigrationKillTest : public MigrationTest, public ::testing::WithParamInterface<const char*> {};

// The process is killed at a named point; the next start must find the old store with the master
// (and migrate) or the new store with its backup (and only tidy up).
TEST_P(MigrationKillTest, NextStartFindsAUsableStore)
{
    constexpr int kMessages = 300;
    FillOldStore(StorePath(), kMessages);
    MakeMaster();
    const std::string oldBytes = FileBytes(StorePath());
    const std::string point = GetParam();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into gtest: it would run the fixture's clean-up on the directory
    // the parent still uses. Either it is killed at the point or it leaves through _exit, which
    // runs no destructors.
    if (child == 0) {
        MigrationOptions options;
        // The migration calls this at its named points. SIGKILL cannot be caught, so nothing gets
        // a chance to tidy up, much as with a crash.
        options.atPoint = [&point](std::string_view reached) {
            if (reached == point) {
                ::kill(::getpid(), SIGKILL);
            }
        };
        (void)Migrate(m_location, options);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit with status 0 means the migration ran to its end without passing the point, and the
    // test would have proved nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "point never reached";

    // The bytes tell on which side of the exchange the kill fell: unchanged means the old store is
    // still in place and the work is still to be done.
    const bool oldStoreLeft = FileBytes(StorePath()) == oldBytes;
    if (oldStoreLeft) {
        EXPECT_TRUE(fs::exists(MasterPath()));
    } else {
        EXPECT_FALSE(Backups().empty());
        // The new store may stand in place only when it is complete: 300 - 5 = 295 messages, and a
        // backup beside it.
        EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), std::to_string(kMessages - kPurgedAtTop));
    }

    const MigrationResult next = Migrate(m_location);
    // After the exchange two answers are right: NoMaster if the killed run had already removed the
    // master, AlreadyMigrated if it was still there.
    const bool tidied = next.outcome == MigrationOutcome::AlreadyMigrated ||
                        next.outcome == MigrationOutcome::NoMaster;
    EXPECT_TRUE(oldStoreLeft ? next.outcome == MigrationOutcome::Migrated : tidied) << next.message;
    EXPECT_FALSE(fs::exists(MasterPath()));
    EXPECT_FALSE(fs::exists(WorkPath()));
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), std::to_string(kMessages - kPurgedAtTop));
    // One record in the finished store, also after the second start: the migration was neither
    // repeated on its own result nor left unrecorded.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora_migration"), "1");
    bool backupIsOldStore = false;
    // There may be more than one backup, since the killed run can have made its own before the
    // next one did. At least one of them must be the old store byte for byte.
    for (const std::string& name : Backups()) {
        backupIsOldStore = backupIsOldStore || FileBytes(m_dir.File(name)) == oldBytes;
    }
    EXPECT_TRUE(backupIsOldStore);
}

// Takes the points from the migration's own list, so a point added there is tested as well. The
// point's name becomes part of the test's name and must be valid there.
INSTANTIATE_TEST_SUITE_P(EveryPoint, MigrationKillTest, ::testing::ValuesIn(kMigrationPoints),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
