// Reading the Windows version's Access tables as mdb-json prints them, and importing them through
// the migration: the lines below are written in mdb-json's format (mdbtools 1.0: one object per
// line, NULL columns left out, '"' and '\' escaped with a backslash, control characters as \u00XX,
// numbers bare).

#include "StoreFixture.h"

#include "store/MigrationImport.h"
#include "store/MigrationMdbJson.h"

#include <gtest/gtest.h>

#include <ostream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// One line for ParseMdbJsonLine and what it must give. The row keeps the columns in the order of
// the line, and each value is its text with a flag for quotes: 12 becomes {"12", false}, "A"
// becomes {"A", true}. With ok false the row is not looked at.
struct LineCase {
    const char* name;
    const char* line;
    bool ok;
    MdbJsonRow row;  // when ok

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class MdbJsonLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(MdbJsonLineTest, ReadsOneRow)
{
    MdbJsonRow row;
    std::string error;
    // The parser's own reason is printed when its verdict is not the expected one, so a line
    // refused by mistake explains itself in the log.
    EXPECT_EQ(ParseMdbJsonLine(GetParam().line, row, error), GetParam().ok) << error;
    if (GetParam().ok) {
        // Stops the test on a different column count: the loop below indexes the expected row with
        // the same i, and a shorter one would be read past its end.
        ASSERT_EQ(row.size(), GetParam().row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].first, GetParam().row[i].first);
            EXPECT_EQ(row[i].second.text, GetParam().row[i].second.text) << row[i].first;
            // The flag keeps a bare token apart from text with the same characters: the flag
            // column's true is unquoted, while a column holding the text "true" would be quoted.
            EXPECT_EQ(row[i].second.quoted, GetParam().row[i].second.quoted) << row[i].first;
        }
    } else {
        // A refused line must come with a reason; its wording is left open here.
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MdbJsonLineTest,
    ::testing::Values(
        LineCase{"TextAndNumbers", "{\"memora_id\":12,\"from_id\":\"0123456789ABCDEF\",\"order_id\":-3}\n", true,
                 {{"memora_id", {"12", false}}, {"from_id", {"0123456789ABCDEF", true}}, {"order_id", {"-3", false}}}},
        LineCase{"NullColumnsAreLeftOut", "{\"user_id\":\"A\"}", true, {{"user_id", {"A", true}}}},
        LineCase{"EmptyTextIsNotNull", "{\"memora\":\"\"}", true, {{"memora", {"", true}}}},
        LineCase{"EmptyRow", "{}\r\n", true, {}},
        LineCase{"EscapedQuoteAndBackslash", R"({"memora":"say \"hi\" \\ bye"})", true,
                 {{"memora", {"say \"hi\" \\ bye", true}}}},
        LineCase{"ControlCharactersAsUnicodeEscapes", R"({"memora":"a\u000d\u000ab\u0009"})", true,
                 {{"memora", {"a\r\nb\t", true}}}},
        LineCase{"JapaneseAsUtf8Bytes", "{\"user_name\":\"伝言\"}", true, {{"user_name", {"伝言", true}}}},
        LineCase{"StandardEscapesAndSurrogatePair", R"({"x":"\n\/\u4f1d\ud83d\ude00"})", true,
                 {{"x", {"\n/伝😀", true}}}},
        LineCase{"FloatAndBoolean", "{\"rate\":1.5e3,\"flag\":true}", true,
                 {{"rate", {"1.5e3", false}}, {"flag", {"true", false}}}},
        LineCase{"SpacesBetweenTokens", "{ \"a\" : 1 , \"b\" : \"x\" }", true,
                 {{"a", {"1", false}}, {"b", {"x", true}}}},
        LineCase{"BinaryColumnRefused", R"({"pic":{"$binary": "AAE=", "$type": "00"}})", false, {}},
        LineCase{"UnterminatedString", R"({"a":"abc)", false, {}},
        LineCase{"MissingColon", R"({"a" 1})", false, {}},
        LineCase{"TextAfterTheRow", R"({"a":1} x)", false, {}},
        LineCase{"NotAnObject", R"(["a",1])", false, {}},
        LineCase{"LoneLowSurrogate", R"({"a":"\udc00"})", false, {}},
        LineCase{"UnknownEscape", R"({"a":"\q"})", false, {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The five tables of an old file, every column type they use, Japanese texts (NEC and IBM rows
// included) and NULLs.
const std::map<std::string, std::vector<std::string>> kOldFile = {
    {"def_data",
     {R"({"column_name":"mail_server_ip","column_value":"smtp.example.jp"})",
      R"({"column_name":"mail_user","column_value":"伝言板管理者"})",
      R"({"column_name":"mail_pop_port"})",
      R"({"column_name":"kido_mode","column_value":"kanryaku"})"}},
    {"user",
     {R"({"user_id":"0123456789ABCDEF","user_name":"髙橋①","mail":"ann@example.jp","order_id":1,"kengen":"M"})",
      R"({"user_id":"FEDCBA9876543210","user_name":"ｶﾀｶﾅ　\"引用\" \\ 円","order_id":2})"}},
    {"memora",
     {R"({"memora_id":7,"from_id":"0123456789ABCDEF","to_id":"FEDCBA9876543210","memora_date":"20240401120000123","memora":"一行目\u000d\u000a二行目～","ret_send":"1","ret_read_date":"20240401130000000","wrt_send":"2","wrt_send_date":"20240401120001000"})",
      R"({"memora_id":9,"from_id":"FEDCBA9876543210","to_id":"0123456789ABCDEF","memora_date":"20240402120000000","memora":"","ret_send":"0","wrt_send":"1","to_del_flg":"1"})",
      R"({"memora_id":11,"from_id":"FEDCBA9876543210","memora_date":"20240402120000000","memora":"no recipient","ret_send":"0","wrt_send":"1"})"}},
    {"mail", {R"({"uid":"UID-1","read_date":"20240401000000000"})"}},
    {"mail_error",
     {R"({"error_no":3,"mail_kbn":"2","memora_id":7,"user_id":"FEDCBA9876543210","address":"bob@example.jp","server":"smtp.example.jp","port":"25","error_date":"20240401120005000","error_msg":"送信できません"})",
      R"({"error_no":4,"mail_kbn":"1","server":"pop.example.jp","port":"110","error_date":"20240401120006000","error_msg":"x","Extra":1.5})"}},
};

// Makes a table reader over lines held in memory, so the import runs without an Access file. The
// lines are handed over in their stored order, which is what the row numbers in the expected
// messages count.
MdbTableReader ReaderOf(std::map<std::string, std::vector<std::string>> file)
{
    // The map is captured by copy: the parameter is gone once ReaderOf returns, and a reference to
    // it would dangle while the import still reads.
    return [file](const std::string& table, const std::function<bool(std::string_view)>& line,
                  std::string& error) {
        const auto it = file.find(table);
        // A table missing from the map is an error with a text, unlike a table with no lines,
        // which would read successfully as empty.
        if (it == file.end()) {
            error = "no such table";
            return false;
        }
        for (const std::string& text : it->second) {
            // When the import refuses a line, reading ends there and error stays untouched: the
            // reason, with its row number, has to come from the import's side.
            if (!line(text)) {
                return false;
            }
        }
        return true;
    };
}

class MdbImportTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base fixture sets up a store, but an import wants a directory without one. The store
        // object is released first, then its file is removed.
        StoreTest::SetUp();
        m_store.reset();
        fs::remove(StorePath());
    }

    // One value of the imported store; "<null>" for NULL.
    std::string Value(const std::string& column, const std::string& fromWhere)
    {
        // The column goes into the statement as it stands, so expressions such as typeof(order_id)
        // and count(*) work too. An empty text comes back as "" and so stays distinct from NULL.
        return QueryValue("SELECT coalesce(" + column + ", '<null>') FROM " + fromWhere);
    }

    // Holds after a refused import only because SetUp removed the store; a forgotten working copy
    // or journal makes it false.
    bool DataDirEmpty() const { return fs::is_empty(m_dir.Path()); }
};

TEST_F(MdbImportTest, TextsArriveAsCodePage932AndNullsStayNull)
{
    const MdbImportResult result = ImportMdb(m_location, ReaderOf(kOldFile));

    ASSERT_TRUE(result.imported) << result.message;
    // The second mail_error line has a column the store does not know. It is reported as
    // table.column and its row is still carried, as the check on mail_kbn '1' below shows.
    EXPECT_EQ(result.ignoredColumns, std::vector<std::string>{"mail_error.Extra"});
    // counts[2] belongs to memora. Message 11 has no to_id, so it has no recipient and is left
    // behind: 1 of 3 rows.
    EXPECT_EQ(result.migration.counts[2].skipped, 1);
    EXPECT_FALSE(fs::exists(m_dir.File(kMasterFileName)));
    // 髙橋① with 髙 from the IBM rows and ① from the NEC row, as Windows writes them.
    EXPECT_EQ(Value("user_name", "user WHERE order_id = 1"), "\xFB\xFC\x8B\xB4\x87\x40");
    // ｶﾀｶﾅ　"引用" \ 円
    EXPECT_EQ(Value("user_name", "user WHERE order_id = 2"),
              "\xB6\xC0\xB6\xC5\x81\x40\x22\x88\xF8\x97\x70\x22\x20\x5C\x20\x89\x7E");
    // Neither mail nor kengen is printed for this user. A column left out of the line has to
    // become NULL, not an empty text.
    EXPECT_EQ(Value("mail", "user WHERE order_id = 2"), "<null>");
    EXPECT_EQ(Value("kengen", "user WHERE order_id = 2"), "<null>");
    // The number is printed bare as 2 and must be stored as an integer; stored as text it would
    // also look like 2 in a plain query.
    EXPECT_EQ(Value("typeof(order_id)", "user WHERE order_id = 2"), "integer");
    // 一行目 CR LF 二行目～
    EXPECT_EQ(Value("memora", "memora WHERE memora_id = 7"),
              "\x88\xEA\x8D\x73\x96\xDA\r\n\x93\xF1\x8D\x73\x96\xDA\x81\x60");
    EXPECT_EQ(Value("ret_send_date", "memora WHERE memora_id = 7"), "<null>");
    // Message 9 does have a text, an empty one. The parser keeps that apart from NULL, and the
    // carrying rule for messages then turns it into NULL.
    EXPECT_EQ(Value("memora", "memora WHERE memora_id = 9"), "<null>");
    EXPECT_EQ(Value("to_del_flg", "memora WHERE memora_id = 9"), "1");
    EXPECT_EQ(Value("count(*)", "memora"), "2");
    // 伝言板管理者, and the old server key under its new names.
    EXPECT_EQ(Value("column_value", "def_data WHERE column_name = 'mail_user'"),
              "\x93\x60\x8C\xBE\x94\xC2\x8A\xC7\x97\x9D\x8E\xD2");
    // The file knows only mail_server_ip; its value has to turn up under the POP3 key.
    EXPECT_EQ(Value("column_value", "def_data WHERE column_name = 'mail_pop_ip'"), "smtp.example.jp");
    EXPECT_EQ(Value("column_value", "def_data WHERE column_name = 'mail_pop_port'"), "<null>");
    // 送信できません
    EXPECT_EQ(Value("error_msg", "mail_error WHERE memora_id = 7"),
              "\x91\x97\x90\x4D\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1");
    EXPECT_EQ(Value("user_id", "mail_error WHERE mail_kbn = '1'"), "<null>");
    EXPECT_EQ(Value("uid", "mail"), "UID-1");
}

// One damaged version of kOldFile: a single table is replaced or removed, so the other four stay
// good and the refusal can come from that table alone.
struct BadFileCase {
    const char* name;
    const char* table;
    std::vector<std::string> lines;  // replace the table's lines; empty: the table is missing
    const char* messagePart;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }
};

// The store fixture already is a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MdbImportRefusalTest : public MdbImportTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(MdbImportRefusalTest, LeavesNothingBehind)
{
    auto file = kOldFile;
    if (GetParam().lines.empty()) {
        file.erase(GetParam().table);
    } else {
        file[GetParam().table] = GetParam().lines;
    }
    const MdbImportResult result = ImportMdb(m_location, ReaderOf(file));
    EXPECT_FALSE(result.imported);
    EXPECT_NE(result.message.find(GetParam().messagePart), std::string::npos) << result.message;
    // Holds for each table alike, also for mail_error, the last one of the file: whatever was
    // created before the bad table was met has to be gone again.
    EXPECT_TRUE(DataDirEmpty());
}

// The message parts pin down where the import stopped. The mail line lacks its closing brace and
// is row 1. Of the two users named A the first is accepted and the second collides with it, so row
// 2 is named. The emoji has no form in code page 932 and must be refused, not replaced by another
// character.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, MdbImportRefusalTest,
    ::testing::Values(
        BadFileCase{"TextWithoutCodePage932Form", "user", {R"({"user_id":"A","user_name":"😀"})"}, "コードページ932"},
        BadFileCase{"MalformedLine", "mail", {R"({"uid":"UID-1")"}, "「mail」表の 1 行目を読めません"},
        BadFileCase{"MissingTable", "mail_error", {}, "「mail_error」表を読めません"},
        BadFileCase{"DuplicateUser", "user",
                    {R"({"user_id":"A","user_name":"a"})", R"({"user_id":"A","user_name":"b"})"}, "2 行目を書き込めません"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST_F(MdbImportTest, RefusesADataDirectoryThatHoldsAStore)
{
    // SetUp removed the store, so this test puts one back before it tries to import.
    ASSERT_EQ(CreateStoreFile(StorePath(), kTestPassword), StoreCreateResult::Created);
    const std::string before = QueryValue("SELECT count(*) FROM def_data");
    const MdbImportResult result = ImportMdb(m_location, ReaderOf(kOldFile));
    EXPECT_FALSE(result.imported);
    EXPECT_NE(result.message.find("memora.mdb"), std::string::npos);
    // The row count from before the import shows that the existing store still opens and was not
    // filled from the old file.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM def_data"), before);
    EXPECT_FALSE(fs::exists(m_dir.File(kMasterFileName)));
}

}  // namespace
