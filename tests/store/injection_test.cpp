// Hostile texts through every kind of store write: stored and read back byte for byte, and no
// other row changes.

#include "StoreFixture.h"

namespace {


// Each text becomes one run of the test and is used as name, mail, message, setting and uid.
// "null" and "'quoted'" are here because a bare placeholder turns the first into NULL and strips
// the quotes of the second. They must come back as plain text.
const char* const kHostile[] = {
    "O'Brien",
    "'; DELETE FROM user; --",
    "x' OR '1'='1",
    "a\"b; DROP TABLE memora",
    "-- comment",
    "?memora_id",
    "'?user_id'",
    "null",
    "'quoted'",
    "\x83\x5C\x83\x74\x83\x67'--",  // ソフト'-- : the second byte of ソ is 0x5C, a backslash in ASCII
};

class InjectionTest : public StoreTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because the lines below already use m_store.
        StoreTest::SetUp();
        m_store->saveUser(kAnn, "Ann", "ann@example.jp", 1);
        m_store->addMemora(kAnn, kAnn, "20240401090000000", "bystander", false);
    }

    // Everything a statement must not have touched.
    std::string Bystanders()
    {
        // Joins the watched values into one string to compare before and after. It is limited to
        // Ann and the bystander message because the test adds a user and a message itself. ifnull
        // is needed since one NULL in a || chain would make that row's whole text NULL.
        return QueryValue("SELECT (SELECT group_concat(user_id || user_name || mail, ',') FROM user "
                          "WHERE user_id = '?ann') || '|' || "
                          "(SELECT group_concat(memora || ifnull(ret_read_date, '-'), ',') FROM memora "
                          "WHERE memora = 'bystander') || '|' || "
                          "(SELECT count(*) FROM def_data) || '|' || "
                          "(SELECT column_value FROM def_data WHERE column_name = 'mail_resend')",
                          {{"ann", kAnn}});
    }
};

TEST_P(InjectionTest, StoredUnchangedAndNoOtherRowTouched)
{
    const std::string text = GetParam();
    const std::string before = Bystanders();

    m_store->saveUser(kBob, text, text, 2);
    m_store->addMemora(kBob, kAnn, "20240401100000000", text, true);
    // mail_user is an installed setting, so this updates a row and the def_data count in
    // Bystanders stays the same.
    m_store->setDefault({{"mail_user", text}});
    m_store->setMailError("2", "1", kBob, text, text, text, "20240401100000000", text);
    m_store->addUID(text);
    // Covers addUID only, the latest operation. The earlier writes are proved by reading them back
    // below.
    EXPECT_FALSE(m_store->LastOperationFailed());

    std::string name;
    std::string mail;
    ASSERT_EQ(m_store->getUser(kBob, name, mail), 0);
    EXPECT_EQ(name, text);
    EXPECT_EQ(mail, text);
    std::string id;
    EXPECT_EQ(m_store->getFeLiCaIDFromName(text, id), 0);
    EXPECT_EQ(id, kBob);
    EXPECT_EQ(m_store->getFeLiCaIDFromMail(text, id), 0);

    RowList rows;
    ASSERT_EQ(m_store->getRecvMemora(kAnn, false, rows), 0);
    ASSERT_EQ(rows.size(), 2U);
    // The 11:00 message comes before the 09:00 bystander in the list, so the hostile text is in
    // the first row.
    EXPECT_EQ(FieldValue(rows[0], "memora"), text);

    FieldMap settings;
    m_store->getDefault(settings);
    EXPECT_EQ(FieldValue(settings, "mail_user"), text);

    ASSERT_EQ(m_store->getMailErrorList(rows), 0);
    EXPECT_EQ(FieldValue(rows[0], "address"), text);
    EXPECT_EQ(FieldValue(rows[0], "error_msg"), text);
    EXPECT_EQ(m_store->existUID(text), 0);
    std::string remaining;
    EXPECT_EQ(m_store->existUIDList(text + "\r\nother\r\n", remaining), 0);
    // Known ids are cut out of the list but their line breaks stay, which leaves an empty first
    // line before "other".
    EXPECT_EQ(remaining, "\r\nother\r\n");

    // Looking up with hostile text finds nothing more than its own row.
    EXPECT_EQ(m_store->getFeLiCaIDFromName("Ann' OR '1'='1", id), -1);

    EXPECT_EQ(Bystanders(), before);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM user"), "2");
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), "2");
}

INSTANTIATE_TEST_SUITE_P(Texts, InjectionTest, ::testing::ValuesIn(kHostile));

// Runs once, not per text. GetParam must not be called here, since a TEST_F has no parameter.
TEST_F(InjectionTest, NumericArgumentsRefuseAnythingButNumbers)
{
    const std::string before = Bystanders();
    // "0x1" and "1.5" are refused as well: an id has to be a plain decimal integer, not merely
    // something SQL would read as a number.
    for (const char* id : {"1 OR 1=1", "1; DELETE FROM memora", "(SELECT 1)", "0x1", "1.5"}) {
        m_store->readMemora(id, "20240401100000000");
        EXPECT_TRUE(m_store->LastOperationFailed()) << id;
        m_store->deleteMailError(id);
        EXPECT_TRUE(m_store->LastOperationFailed()) << id;
    }
    EXPECT_EQ(Bystanders(), before);
}

}  // namespace
