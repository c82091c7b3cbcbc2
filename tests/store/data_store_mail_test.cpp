// Mail bookkeeping of CDataStore: the ids of POP3 messages already taken, and the mail error rows.

#include "StoreFixture.h"

namespace {


// Checks the store's two mail tables through their public calls and by direct SQL. MailTest cases
// run once per store backend, while UidListTest feeds one table of id lists through a plain
// StoreTest. Lookups answer 0 for found and -1 for not found, and since -1 can also mean a failed
// read, LastOperationFailed() tells the two apart. The error rows are written by three setters,
// read back as one list and then deleted by number.
class MailTest : public AnyStoreTest {};

TEST_P(MailTest, AddUidRecordsOnceWithTheCurrentTime)
{
    EXPECT_EQ(m_store->existUID("uid-1"), -1);
    EXPECT_EQ(m_store->addUID("uid-1"), 0);
    EXPECT_EQ(m_store->existUID("uid-1"), 0);
    // A prefix of a recorded id is not a match: the lookup compares the whole id.
    EXPECT_EQ(m_store->existUID("uid-"), -1);
    EXPECT_EQ(QueryValue("SELECT read_date FROM mail WHERE uid = 'uid-1'"), m_now);

    EXPECT_EQ(m_store->addUID("uid-1"), 0);  // taken again: still one row, no failure
    EXPECT_FALSE(m_store->LastOperationFailed());
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail"), "1");
}

// One run of existUIDList: the ids in recorded are stored first, list is the text passed in, and
// answer and remaining are what must come back.
struct UidListCase {
    const char* name;
    std::vector<const char*> recorded;
    const char* list;
    int answer;
    const char* remaining;
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const UidListCase& c, std::ostream* os) { *os << c.name; }

// The answer is -1 only where nothing was recorded, and the list then comes back whole. Otherwise
// it is 0 and a recorded line loses its text but keeps its line end, so line positions hold: with
// b recorded, a, b, c becomes a, empty, c.
const UidListCase kUidListCases[] = {
    {"EmptyTableCopiesList", {}, "a\r\nb\r\n", -1, "a\r\nb\r\n"},
    {"AllRecordedLeavesEmptyLines", {"c", "a", "b"}, "a\r\nb\r\nc\r\n", 0, "\r\n\r\n\r\n"},
    {"OnlyRecordedLinesEmptied", {"b", "zz"}, "a\r\nb\r\nc\r\n", 0, "a\r\n\r\nc\r\n"},
    // "12" is recorded, "123" is not: the part of "123" must survive, and 12 goes once.
    {"WholeLinesOnly", {"12"}, "123\r\n12\r\n412\r\n", 0, "123\r\n\r\n412\r\n"},
    {"LastLineWithoutLineEnd", {"b"}, "a\r\nb", 0, "a\r\n"},
    {"BareLineFeeds", {"a"}, "a\nb\n", 0, "\nb\n"},
    {"EmptyList", {"a"}, "", 0, ""},
    // A recorded id holding a line feed equals no line, not the lines of its two halves.
    {"RecordedIdWithLineFeed", {"a\nb"}, "a\r\nb\r\n", 0, "a\r\nb\r\n"},
};

class UidListTest : public StoreTest, public ::testing::WithParamInterface<UidListCase> {};

TEST_P(UidListTest, RemovesRecordedIdsByWholeLine)
{
    for (const char* uid : GetParam().recorded) {
        m_store->addUID(uid);
    }
    // Starts non-empty so that the EmptyList case proves the output is overwritten, not left
    // alone.
    std::string remaining = "stale";
    EXPECT_EQ(m_store->existUIDList(GetParam().list, remaining), GetParam().answer);
    EXPECT_EQ(remaining, GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(Cases, UidListTest, ::testing::ValuesIn(kUidListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MailTest, UnreadableMailTableCountsNothingAsNew)
{
    m_store->addUID("a");
    // The table is dropped over a second connection, so the store meets the loss in its next
    // query.
    const std::unique_ptr<CMdbAccess> db = Connect();
    ASSERT_GE(db->deleteMdb("DROP TABLE mail"), 0);

    std::string remaining;
    // An empty table also answers -1 but copies the list; here the lines come back empty and the
    // failure flag is set.
    EXPECT_EQ(m_store->existUIDList("a\r\nb\r\n", remaining), -1);
    EXPECT_TRUE(m_store->LastOperationFailed());
    EXPECT_EQ(remaining, "\r\n\r\n");  // one empty line per mail: none is taken again
}

TEST_P(MailTest, ErrorRowsOfEveryKindAndTheirList)
{
    SaveUsers();
    // "SMTP: 接続できません" in Shift_JIS
    const std::string message = "SMTP: \x90\xDA\x91\xB1\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
    m_store->setMailError("2", "17", kAnn, "ann@example.jp", "smtp.example.jp", "25",
                          "20240401100000000", message);
    m_store->setMailError2("pop.example.jp", "110", "20240401120000000", "POP3");
    m_store->setMailError3("5", kBob, "bob@example.jp", "smtp.example.jp", "587",
                           "20240401110000000", "reply");
    m_store->deleteUser(kBob);
    EXPECT_FALSE(m_store->LastOperationFailed());

    RowList rows;
    ASSERT_EQ(m_store->getMailErrorList(rows), 0);
    ASSERT_EQ(rows.size(), 3U);
    // Newest first; the POP3 row has no user, Bob's user is gone: both keep an empty name.
    EXPECT_EQ(rows[0], (FieldMap{{"error_no", "2"},
                                 {"mail_kbn", "1"},
                                 {"memora_id", ""},
                                 {"error_date", "20240401120000000"},
                                 {"user_name", ""},
                                 {"address", ""},
                                 {"server", "pop.example.jp"},
                                 {"port", "110"},
                                 {"error_msg", "POP3"}}));
    EXPECT_EQ(FieldValue(rows[1], "mail_kbn"), "5");
    EXPECT_EQ(FieldValue(rows[1], "user_name"), "");
    EXPECT_EQ(FieldValue(rows[1], "memora_id"), "");
    EXPECT_EQ(FieldValue(rows[2], "user_name"), "Ann");
    EXPECT_EQ(FieldValue(rows[2], "memora_id"), "17");
    EXPECT_EQ(FieldValue(rows[2], "error_msg"), message);
    // Both values were passed as strings, yet memora_id is stored as an integer and port stays
    // text.
    EXPECT_EQ(QueryValue("SELECT " + TypeOf("memora_id") + " || " + TypeOf("port") + " FROM mail_error WHERE error_no = 1"),
              "integertext");
    // The list shows empty strings for these columns, but the row itself holds NULL.
    EXPECT_EQ(QueryValue("SELECT " + TypeOf("memora_id") + " || " + TypeOf("user_id") + " || " + TypeOf("address") + " "
                         "FROM mail_error WHERE error_no = 2"),
              "nullnullnull");

    EXPECT_EQ(m_store->deleteMailError("2"), 0);
    ASSERT_EQ(m_store->getMailErrorList(rows), 0);
    EXPECT_EQ(rows.size(), 2U);
    m_store->deleteMailError("1");
    m_store->deleteMailError("3");
    // Removing the last row turns the answer to -1, the same as for a list that never had rows.
    EXPECT_EQ(m_store->getMailErrorList(rows), -1);
}

INSTANTIATE_STORE_BACKENDS(MailTest);

}  // namespace
