// CMdbAccess on real SQLCipher files: refusing what cannot be opened, keeping the file encrypted,
// binding every value by the placeholder rules, and the keys of result rows.

#include "StoreFixture.h"

#include "store/MdbKey_p.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing content. The stream is a temporary that closes at the end of the statement, so
// the bytes are in the file before a caller opens it.
void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command; its exit status and its standard output (with stderr).
int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    // The redirection is appended to the text, so in a command line of several commands it applies
    // to the last one only.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[512];
    // A line longer than 511 characters arrives in several pieces, which the appending puts
    // together again.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    // This is a wait status, not an exit code, so callers should only compare it with 0. A pipe
    // that could not be opened gives -1 above.
    return ::pclose(pipe);
}

// Makes any text a single shell word, so paths and SQL scripts reach the command unchanged.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // Inside single quotes the shell has no escape, so a quote is written by closing, adding
        // an escaped quote and opening again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// --- Opening -------------------------------------------------------------------------------------

struct OpenCase {
    // Also becomes the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Prepares the path in `dir` and returns it.
    std::string (*prepare)(const TempDir& dir);
    // The form is ";PWD=" followed by a password that is not empty. Other forms are refused as
    // BadConnectText.
    const char* connectText;
    MdbOpenStatus expected;
};

// Gives a case its own valid store, so that the connect text is the only thing wrong and the
// shared template stays untouched.
std::string CopyOfStore(const TempDir& dir)
{
    const std::string path = dir.File("store.mdb");
    std::filesystem::copy_file(TemplateStorePath(), path);
    return path;
}

std::string PlainSqliteFile(const TempDir& dir)
{
    const std::string path = dir.File("plain.mdb");
    std::string output;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. The sqlite3 shell has to be installed.
    EXPECT_EQ(RunCommand("sqlite3 " + ShellQuote(path) + " 'CREATE TABLE user (user_id TEXT)'", output), 0)
        << output;
    return path;
}

// GoogleTest finds this by name lookup and prints the case name in a failure instead of the
// struct's raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// The prepare entries are plain function pointers, so the lambdas here cannot capture anything.
// EmptyFile matters because SQLite itself takes a file of zero bytes for a new, empty database.
// The last three cases use a valid store, so their status can come from the connect text only.
const OpenCase kOpenCases[] = {
    {"Missing", [](const TempDir& dir) { return dir.File("none.mdb"); }, ";PWD=test", MdbOpenStatus::Missing},
    {"WrongPassword", CopyOfStore, ";PWD=wrong", MdbOpenStatus::Refused},
    {"PlainSqlite", PlainSqliteFile, ";PWD=test", MdbOpenStatus::Refused},
    {"TextFile",
     [](const TempDir& dir) {
         WriteFileBytes(dir.File("text.mdb"), "this is a letter, not a database at all\n");
         return dir.File("text.mdb");
     },
     ";PWD=test", MdbOpenStatus::Refused},
    {"EmptyFile",
     [](const TempDir& dir) {
         WriteFileBytes(dir.File("empty.mdb"), "");
         return dir.File("empty.mdb");
     },
     ";PWD=test", MdbOpenStatus::Refused},
    {"NoPrefix", CopyOfStore, "PWD=test", MdbOpenStatus::BadConnectText},
    {"EmptyPassword", CopyOfStore, ";PWD=", MdbOpenStatus::BadConnectText},
    {"EmptyConnectText", CopyOfStore, "", MdbOpenStatus::BadConnectText},
};

class MdbOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(MdbOpenTest, RefusesInsteadOfLookingEmpty)
{
    TempDir dir;
    const std::string path = GetParam().prepare(dir);
    // The Missing case has no file, so its existence is remembered and the bytes are compared only
    // where there were any.
    const bool existed = std::filesystem::exists(path);
    const std::string before = existed ? ReadFileBytes(path) : std::string();

    CMdbAccess db(path, GetParam().connectText);
    EXPECT_EQ(db.GetOpenStatus(), GetParam().expected);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(db.LastFailed());
    // The list starts with a row in it, to show that a select on a database that is not open still
    // empties it. Otherwise the caller would take old rows for a result.
    RowList rows{{{"stale", "row"}}};
    EXPECT_EQ(db.selectMdb("SELECT user_id FROM user", rows), -1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(db.insertMdb("INSERT INTO user (user_id) VALUES ('?id')", {{"id", "X"}}), -1);

    // Nothing is created or changed by a refused open.
    EXPECT_EQ(std::filesystem::exists(path), existed);
    if (existed) {
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MdbOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MdbCreateTest, NeverOverwritesAndCreatesPrivateFile)
{
    TempDir dir;
    const std::string path = dir.File("new.mdb");
    WriteFileBytes(path, "keep me");
    {
        CMdbAccess db(path, StoreConnectText(kTestPassword), MdbOpenMode::CreateNew);
        // CreateNew never falls back to opening what is there, even though this file is not a
        // database at all.
        EXPECT_EQ(db.GetOpenStatus(), MdbOpenStatus::Exists);
    }
    EXPECT_EQ(ReadFileBytes(path), "keep me");

    std::filesystem::remove(path);
    {
        CMdbAccess db(path, StoreConnectText(kTestPassword), MdbOpenMode::CreateNew);
        ASSERT_TRUE(db.IsOpen());
        // The return value is the number of rows changed, and creating a table changes none, so 0
        // is success here and -1 would be failure.
        EXPECT_EQ(db.insertMdb("CREATE TABLE t (a TEXT)"), 0);
    }
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The creating connection is closed by now, so this open reads the finished file and shows
    // that the password given at creation is the one it needs.
    CMdbAccess again(path, StoreConnectText(kTestPassword));
    EXPECT_TRUE(again.IsOpen());
}

// --- Encryption at rest --------------------------------------------------------------------------

class MdbEncryptionTest : public StoreTest {
protected:
    // The fixture creates its store with this passphrase, which holds a semicolon, an equals sign
    // and single quotes. These are the characters that splitting a connect text or quoting an SQL
    // literal could spoil.
    std::string Password() const override { return kTestPassphrase; }
};

TEST_F(MdbEncryptionTest, FileIsUnreadableWithoutThePassword)
{
    const std::string marker = "MARKER-cleartext-must-not-appear";
    m_store->saveUser("0123456789ABCDEF", marker, "marker@example.com", 1);
    // Closing the store first means that the bytes searched below are those of the finished file,
    // with no connection still holding changes.
    m_store.reset();

    const std::string bytes = ReadFileBytes(StorePath());
    // A plain SQLite file starts with this text. Its absence shows that the header is encrypted
    // too.
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(bytes.find(marker), std::string::npos);
    EXPECT_EQ(bytes.find("user_name"), std::string::npos);  // not even the schema

    std::string output;
    EXPECT_NE(RunCommand("sqlite3 " + ShellQuote(StorePath()) + " 'SELECT count(*) FROM sqlite_master'",
                         output),
              0);
    EXPECT_NE(output.find("not a database"), std::string::npos) << output;

    // The administrator's way in, as the README shows it: the sqlcipher shell with PRAGMA key.
    const std::string script = "PRAGMA key = '" + std::string("test pass;word=''x''") +
                               "'; SELECT user_name FROM user;";
    // Two layers of quoting meet here: the passphrase's single quotes are doubled for the SQL
    // literal, then ShellQuote protects the whole script from the shell.
    EXPECT_EQ(RunCommand("sqlcipher " + ShellQuote(StorePath()) + " " + ShellQuote(script), output), 0)
        << output;
    EXPECT_NE(output.find(marker), std::string::npos) << output;
}

TEST_F(MdbEncryptionTest, PasswordIsNotCutAtItsSpecialCharacters)
{
    // The part before ';' is no password: the whole text after the prefix is.
    CMdbAccess db(StorePath(), StoreConnectText("test pass"));
    // If the connect text were cut at the semicolon, the store would have been made with just this
    // shorter password and the open would succeed.
    EXPECT_EQ(db.GetOpenStatus(), MdbOpenStatus::Refused);
}

TEST_F(MdbEncryptionTest, LaterOpensUseTheRawKeyDerivedOnce)
{
    // The fixture opened the store: the key SQLCipher accepted must be the raw one, not the
    // passphrase fallback, or every worker request would pay the key derivation again.
    MdbSalt salt{};
    // The salt is read from the store file itself. Together with the passphrase it finds the
    // remembered key.
    ASSERT_EQ(ReadMdbSalt(StorePath(), salt), MdbSaltRead::Ok);
    const std::optional<std::string> key = RememberedKeyText(kTestPassphrase, salt);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->rfind("x'", 0), 0U);
    // 67 characters: two for x', 64 hexadecimal digits for a 32-byte key and one for the closing
    // quote. A remembered passphrase would fail this or the prefix check above.
    EXPECT_EQ(key->size(), 2U + 64U + 1U);
}

// --- Placeholders --------------------------------------------------------------------------------

struct BindCase {
    const char* name;
    const char* sqlTemplate;  // writes into t (a TEXT, n INTEGER, b TEXT) or is refused
    // Values by placeholder name, written without the question mark.
    FieldMap params;
    // typeof(...) and value of column a, n and b of the one row afterwards; "" when refused
    const char* expected;
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

// A quoted '?v' binds its value as text whatever it looks like, so "007" keeps its zeros. A bare
// ?v takes an integer, the word null in either case, an empty value as NULL, or text in its own
// quotes, and refuses the rest. ?key stands for a column name and must match a column of the
// table. For example, "42" bound bare to n gives "null:|integer:42|null:", because a and b were
// not set.
const BindCase kBindCases[] = {
    {"QuotedBindsText", "INSERT INTO t (a) VALUES ('?v')", {{"v", "x'); DROP TABLE t; --"}},
     "text:x'); DROP TABLE t; --|null:|null:"},
    {"QuotedNumberStaysText", "INSERT INTO t (a) VALUES ('?v')", {{"v", "007"}}, "text:007|null:|null:"},
    {"BareBindsNumber", "INSERT INTO t (n) VALUES (?v)", {{"v", "42"}}, "null:|integer:42|null:"},
    {"BareNegativeNumber", "INSERT INTO t (n) VALUES (?v)", {{"v", "-3"}}, "null:|integer:-3|null:"},
    {"BareNullWord", "INSERT INTO t (n, a) VALUES (?v, ?w)", {{"v", "null"}, {"w", "NULL"}},
     "null:|null:|null:"},
    {"BareEmptyIsNull", "INSERT INTO t (n) VALUES (?v)", {{"v", ""}}, "null:|null:|null:"},
    {"CallerQuotedBindsInnerText", "INSERT INTO t (a) VALUES (?v)", {{"v", "'it's; -- ok'"}},
     "text:it's; -- ok|null:|null:"},
    {"BareInjectionRefused", "INSERT INTO t (n) VALUES (?v)", {{"v", "1); DROP TABLE t; --"}}, ""},
    {"BareExpressionRefused", "INSERT INTO t (n) VALUES (?v)", {{"v", "1 OR 1=1"}}, ""},
    {"MissingParameterRefused", "INSERT INTO t (a) VALUES ('?v')", {{"w", "x"}}, ""},
    {"NamesMatchedWhole", "INSERT INTO t (a, b) VALUES ('?memora', '?memora_date')",
     {{"memora", "M"}, {"memora_date", "D"}}, "text:M|null:|text:D"},
    {"PlaceholderLookingValue", "INSERT INTO t (a, b) VALUES ('?v', '?w')",
     {{"v", "?w"}, {"w", "?memora_id"}}, "text:?w|null:|text:?memora_id"},
    {"LiteralTextUntouched", "INSERT INTO t (a) VALUES ('a?v')", {{"v", "X"}}, "text:a?v|null:|null:"},
    {"KeyNamesColumn", "INSERT INTO t (?key) VALUES ('?value')", {{"key", "b"}, {"value", "V"}},
     "null:|null:|text:V"},
    {"KeyIgnoresCase", "INSERT INTO t (?key) VALUES ('?value')", {{"key", "B"}, {"value", "V"}},
     "null:|null:|text:V"},
    {"KeyOutsideTableRefused", "INSERT INTO t (?key) VALUES ('?value')",
     {{"key", "user_id"}, {"value", "V"}}, ""},
    {"KeyInjectionRefused", "INSERT INTO t (?key) VALUES ('?value')",
     {{"key", "a) VALUES ('x'); DROP TABLE t; --"}, {"value", "V"}}, ""},
    {"SecondStatementRefused", "INSERT INTO t (a) VALUES ('x'); DELETE FROM t", {}, ""},
};

class MdbBindTest : public StoreTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(MdbBindTest, BindsByPlaceholderRules)
{
    CMdbAccess db(StorePath(), StoreConnectText(kTestPassword));
    // Each case starts from a store of its own, so table t does not exist yet and can be created
    // every time.
    ASSERT_EQ(db.insertMdb("CREATE TABLE t (a TEXT, n INTEGER, b TEXT)"), 0);
    const int changed = db.insertMdb(GetParam().sqlTemplate, GetParam().params);
    const std::string expected = GetParam().expected;
    // An empty expected text marks a case that must be refused with -1. The others insert exactly
    // one row.
    EXPECT_EQ(changed, expected.empty() ? -1 : 1) << db.GetLastError();
    EXPECT_EQ(db.LastFailed(), expected.empty());

    RowList rows;
    // Builds the text that expected is written in. ifnull keeps a NULL column from turning the
    // whole concatenation into NULL. At least 0 is asked for, not 1, because a refused case leaves
    // t empty, while -1 would mean that t is gone.
    ASSERT_GE(db.selectMdb("SELECT typeof(a) || ':' || ifnull(a, '') || '|' || typeof(n) || ':' || "
                           "ifnull(n, '') || '|' || typeof(b) || ':' || ifnull(b, '') AS row FROM t",
                           rows),
              0)
        << "table t must survive";
    if (expected.empty()) {
        EXPECT_TRUE(rows.empty());
    } else {
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(FieldValue(rows[0], "row"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MdbBindTest, ::testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Result rows ---------------------------------------------------------------------------------

class MdbRowsTest : public StoreTest {};

TEST_F(MdbRowsTest, KeysAreAliasesOrBareColumnNamesAndNullReadsEmpty)
{
    CMdbAccess db(StorePath(), StoreConnectText(kTestPassword));
    // mail and kengen are left out, so both are NULL in the row the selects below read.
    ASSERT_EQ(db.insertMdb("INSERT INTO user (user_id, user_name, order_id) VALUES ('A', 'Ann', 3)"), 1);

    RowList rows;
    ASSERT_EQ(db.selectMdb("SELECT b.user_id, b.mail, max(b.order_id) AS max_id FROM user b", rows), 1);
    // The table prefix does not become part of the key: b.user_id is found as user_id, and the
    // computed column under its alias max_id. Numbers come back as text.
    EXPECT_EQ(rows[0], (FieldMap{{"user_id", "A"}, {"mail", ""}, {"max_id", "3"}}));

    ASSERT_EQ(db.selectMdb("SELECT * FROM user", rows), 1);
    // SELECT * gives one key per column, so a column added to the user table has to be added here
    // too.
    EXPECT_EQ(rows[0], (FieldMap{{"user_id", "A"}, {"user_name", "Ann"}, {"mail", ""},
                                 {"order_id", "3"}, {"kengen", ""}}));

    // A failed select leaves the list empty, as if nothing matched.
    EXPECT_EQ(db.selectMdb("SELECT nosuch FROM user", rows), -1);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(db.LastFailed());

    ASSERT_EQ(db.selectMdb("SELECT user_id FROM user", rows), 1);
    EXPECT_FALSE(db.LastFailed());
    CMdbAccess::releaseVector(rows);
    EXPECT_TRUE(rows.empty());
}

TEST_F(MdbRowsTest, RollbackDropsTheUnitAndCloseDropsAnOpenOne)
{
    {
        CMdbAccess db(StorePath(), StoreConnectText(kTestPassword));
        ASSERT_TRUE(db.Begin());
        // The refused second Begin leaves the first unit open: the insert and the Rollback below
        // still belong to it.
        EXPECT_FALSE(db.Begin());  // no nesting
        ASSERT_EQ(db.insertMdb("INSERT INTO mail (uid) VALUES ('one')"), 1);
        db.Rollback();
        ASSERT_TRUE(db.Begin());
        // This unit is neither committed nor rolled back. The connection closes at the end of the
        // block with the unit open, which must drop the row as well.
        ASSERT_EQ(db.insertMdb("INSERT INTO mail (uid) VALUES ('two')"), 1);
    }
    // Counted after the connection has closed, so 0 covers both the row rolled back and the row
    // left open.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail"), "0");
}

// A statement run again (kept prepared) takes its new values, sees what others wrote meanwhile,
// and holds no lock between its runs, so another connection writes and commits undisturbed.
TEST_F(MdbRowsTest, AStatementRunAgainReadsAnewAndLeavesTheFileFreeBetweenRuns)
{
    CMdbAccess reader(StorePath(), StoreConnectText(kTestPassword));
    CMdbAccess writer(StorePath(), StoreConnectText(kTestPassword));
    // The text stays the same for all runs and only the bound value changes, which is what lets a
    // prepared statement be used again.
    const std::string count = "SELECT count(*) AS n FROM mail WHERE uid <> '?uid'";
    RowList rows;
    for (const char* uid : {"one", "two", "three"}) {
        SCOPED_TRACE(uid);
        // The reader runs first on purpose: if its statement kept a read lock afterwards, the
        // writer's commit below could not go through.
        ASSERT_EQ(reader.selectMdb(count, rows, {{"uid", "one"}}), 1);
        const std::string before = FieldValue(rows[0], "n");
        ASSERT_TRUE(writer.Begin());
        ASSERT_EQ(writer.insertMdb("INSERT INTO mail (uid) VALUES ('?uid')", {{"uid", uid}}), 1);
        ASSERT_TRUE(writer.Commit()) << writer.GetLastError();
        ASSERT_EQ(reader.selectMdb(count, rows, {{"uid", "one"}}), 1);
        // The count leaves out "one", so the first insert changes nothing (0 to 0). "two" then
        // takes it from 0 to 1 and "three" from 1 to 2, which a reader holding on to an old result
        // would miss.
        EXPECT_EQ(std::stoi(FieldValue(rows[0], "n")), std::stoi(before) + (std::string(uid) == "one" ? 0 : 1));
    }
    ASSERT_EQ(reader.selectMdb(count, rows, {{"uid", "two"}}), 1);
    EXPECT_EQ(FieldValue(rows[0], "n"), "2") << "the new value, not the last one";
    EXPECT_EQ(reader.selectMdb(count, rows, {}), -1) << "a value missing now is still refused";
}

}  // namespace
