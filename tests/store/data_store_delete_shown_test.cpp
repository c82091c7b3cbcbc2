// What the message screens write in one unit: deleting one side of a history up to the newest
// message shown (later messages stay, the purge still removes rows deleted on both sides, a failed
// deletion changes nothing), and marking every new message read at once (all or none).

#include "StoreFixture.h"

namespace {

class DeleteShownTest : public AnyStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        SaveUsers();
    }

    std::string Add(const char* from, const char* to)
    {
        EXPECT_EQ(m_store->addMemora(from, to, "20240401090000000", "text", false), 0);
        return QueryValue("SELECT max(memora_id) FROM memora");
    }

    std::string Flags(const std::string& id)
    {
        return QueryValue("SELECT coalesce(from_del_flg, '-') || coalesce(to_del_flg, '-') FROM memora "
                          "WHERE memora_id = ?id",
                          {{"id", id}});
    }
};

TEST_P(DeleteShownTest, ReceivedSideUpToTheShownIdLeavesLaterArrivals)
{
    const std::string shown = Add(kAnn, kBob);
    const std::string alsoShown = Add(kCy, kBob);
    const std::string toAnn = Add(kBob, kAnn);
    const std::string arrivedLater = Add(kAnn, kBob);

    EXPECT_EQ(m_store->deleteRecvMemoraUpTo(kBob, alsoShown), 0);
    EXPECT_FALSE(m_store->LastOperationFailed());
    EXPECT_EQ(Flags(shown), "-1");
    EXPECT_EQ(Flags(alsoShown), "-1");
    EXPECT_EQ(Flags(toAnn), "--");
    EXPECT_EQ(Flags(arrivedLater), "--");

    // The writer deletes his side too: the rows deleted on both sides go, the later one stays.
    EXPECT_EQ(m_store->deleteSentMemoraUpTo(kAnn, arrivedLater), 0);
    EXPECT_EQ(Flags(shown), "<none>");
    EXPECT_EQ(Flags(arrivedLater), "1-");
    EXPECT_EQ(Flags(alsoShown), "-1");
    RowList rows;
    ASSERT_EQ(m_store->getRecvRireki(kBob, rows), 0);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(FieldValue(rows[0], "memora_id"), arrivedLater);
}

TEST_P(DeleteShownTest, NothingShownDeletesNothing)
{
    const std::string id = Add(kAnn, kBob);
    EXPECT_EQ(m_store->deleteSentMemoraUpTo(kAnn, "0"), 0);
    EXPECT_EQ(Flags(id), "--");
}

TEST_P(DeleteShownTest, AFailedDeletionAnswersMinusOneAndChangesNothing)
{
    const std::string first = Add(kAnn, kBob);
    m_store->deleteSentMemora(kAnn);
    const std::string second = Add(kAnn, kBob);
    // The purge fails: the flags set before it in the same unit are rolled back.
    InjectFailure("DELETE ON memora");

    EXPECT_EQ(m_store->deleteRecvMemoraUpTo(kBob, second), -1);
    EXPECT_TRUE(m_store->LastOperationFailed());
    EXPECT_EQ(Flags(first), "1-");
    EXPECT_EQ(Flags(second), "--");

    // An id that is no number is refused, never spliced.
    EXPECT_EQ(m_store->deleteRecvMemoraUpTo(kBob, "1 OR 1=1"), -1);
    EXPECT_EQ(Flags(second), "--");
}

TEST_P(DeleteShownTest, ReadingSeveralMarksAllOrNone)
{
    const std::string first = Add(kAnn, kBob);
    const std::string second = Add(kCy, kBob);
    const std::string other = Add(kBob, kAnn);
    EXPECT_EQ(m_store->readMemoraAll({first, second}, "20240401120000000"), 0);
    EXPECT_EQ(QueryValue("SELECT group_concat(d, ' ') FROM "
                         "(SELECT coalesce(ret_read_date, '-') AS d FROM memora ORDER BY memora_id) AS ordered"),
              "20240401120000000 20240401120000000 -");

    // One id that is no number: refused, and the others of the unit are not marked either.
    EXPECT_EQ(m_store->readMemoraAll({other, "1 OR 1=1"}, "20240402120000000"), -1);
    EXPECT_TRUE(m_store->LastOperationFailed());
    EXPECT_EQ(QueryValue("SELECT coalesce(ret_read_date, '-') FROM memora WHERE memora_id = ?id", {{"id", other}}), "-");
}

INSTANTIATE_STORE_BACKENDS(DeleteShownTest);

}  // namespace
