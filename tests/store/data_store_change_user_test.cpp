// changeUser: a user's row replaced (new card, name, mail, rights) at his old position, his
// messages following a new card, all in one transaction; refused for an unknown user and for a
// card that belongs to another user.

#include "store/StoreFixture.h"

#include <string>

namespace {

constexpr const char* kNewCard = "AAAABBBBCCCCDDDD";

class ChangeUserTest : public AnyStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        SaveUsers();
        m_store->setAdmin(kBob, "Bob", "bob@example.jp", 2);
        m_store->addMemora(kBob, kAnn, "20240401100000000", "from Bob", false);
        m_store->addMemora(kAnn, kBob, "20240401100000001", "to Bob", true);
    }

    // Every user row and every message's ends, as one text to compare before and after.
    std::string Snapshot()
    {
        std::string text;
        for (const FieldMap& row :
             Query("SELECT user_id, user_name, mail, order_id, kengen FROM user ORDER BY user_id")) {
            text += FieldValue(row, "user_id") + "," + FieldValue(row, "user_name") + "," +
                    FieldValue(row, "mail") + "," + FieldValue(row, "order_id") + "," +
                    FieldValue(row, "kengen") + ";";
        }
        for (const FieldMap& row : Query("SELECT from_id, to_id FROM memora ORDER BY memora_id")) {
            text += FieldValue(row, "from_id") + ">" + FieldValue(row, "to_id") + ";";
        }
        return text;
    }
};

TEST_P(ChangeUserTest, SameCardKeepsPositionAndMessagesWithTheChosenRights)
{
    EXPECT_EQ(m_store->changeUser(kBob, kBob, "Robert", "", false), 0);
    EXPECT_FALSE(m_store->LastOperationFailed());
    EXPECT_EQ(QueryValue("SELECT user_name || ',' || coalesce(mail, 'NULL') || ',' || order_id || ',' || "
                         "coalesce(kengen, '-') FROM user WHERE user_id = '?id'",
                         {{"id", kBob}}),
              "Robert,NULL,2,-");
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE from_id = '?id' OR to_id = '?id'", {{"id", kBob}}),
              "2");

    EXPECT_EQ(m_store->changeUser(kCy, kCy, "Cy", "cy@example.jp", true), 0);
    EXPECT_EQ(m_store->isAdmin(kCy), 0);
    EXPECT_EQ(m_store->getOrderId(kCy), 3);
}

TEST_P(ChangeUserTest, NewCardTakesTheRowAndTheMessages)
{
    EXPECT_EQ(m_store->changeUser(kBob, kNewCard, "Bob", "bob@example.jp", true), 0);
    EXPECT_EQ(m_store->findUser(kBob), -1);
    EXPECT_EQ(m_store->isAdmin(kNewCard), 0);
    EXPECT_EQ(m_store->getOrderId(kNewCard), 2);
    EXPECT_EQ(QueryValue("SELECT group_concat(from_id || '>' || to_id, ';') FROM memora"),
              std::string(kNewCard) + ">" + kAnn + ";" + kAnn + ">" + kNewCard);
}

TEST_P(ChangeUserTest, RefusedChangesLeaveTheStoreAsItWas)
{
    const std::string before = Snapshot();
    // Another user's card, and a user who is not registered.
    EXPECT_EQ(m_store->changeUser(kBob, kAnn, "Bob", "bob@example.jp", true), -1);
    EXPECT_EQ(m_store->changeUser("1111111111111111", kNewCard, "X", "", false), -1);
    EXPECT_EQ(Snapshot(), before);
}

TEST_P(ChangeUserTest, AFailureAtAnyStepLeavesTheStoreAsItWas)
{
    // Each step of the change in turn: the delete, the new row, the messages.
    for (const char* event : {"DELETE ON user", "INSERT ON user", "UPDATE ON memora"}) {
        SCOPED_TRACE(event);
        InjectFailure(event);
        const std::string before = Snapshot();
        EXPECT_EQ(m_store->changeUser(kBob, kNewCard, "Robert", "", false), -1);
        EXPECT_TRUE(m_store->LastOperationFailed());
        EXPECT_EQ(Snapshot(), before);
        ClearFailure(event);
    }
}

INSTANTIATE_STORE_BACKENDS(ChangeUserTest);

}  // namespace
