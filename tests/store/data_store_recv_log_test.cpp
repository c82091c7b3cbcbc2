// The receive log table: newest first, bounded in the same write, deletable, and grown into a store
// that was made before it existed without touching what that store holds.

#include "StoreFixture.h"

#include "store/StoreRequests.h"

namespace {

// Writes receive log rows directly and through the request table, then reads them back in list
// order. The tests depend on two answers staying distinct: -1 without the failure flag means there
// is nothing to list, and -1 with it means the operation failed. Helpers stamp rows with the
// fixture's clock, so several share one recv_date and their order must come from insertion.
class RecvLogTest : public AnyStoreTest {
protected:
    int Add(const std::string& address, const std::string& reason = "1", const std::string& detail = "")
    {
        // The subject is derived from the address, so a test can tell rows apart by address alone.
        return m_store->addRecvLog(m_now, address, "subject " + address, reason, detail);
    }

    // The list call's answer is ignored: an empty or failed read yields an empty vector, so check
    // the answer separately where that matters.
    std::vector<std::string> Addresses()
    {
        RowList rows;
        m_store->getRecvLogList(rows);
        std::vector<std::string> addresses;
        for (const FieldMap& row : rows) {
            addresses.push_back(FieldValue(row, "address"));
        }
        return addresses;
    }
};

TEST_P(RecvLogTest, RowsComeNewestFirstWithEveryFieldAndGoOneByOne)
{
    RowList rows;
    EXPECT_EQ(m_store->getRecvLogList(rows), -1);
    EXPECT_FALSE(m_store->LastOperationFailed());
    ASSERT_EQ(Add("a@x.test"), 0);
    // The request table carries the worker's row the same way.
    std::string date = "20240401120500000", address = "b@x.test", subject = "\x8C\x8F", reason = "2",
                detail = "dkim=fail header.d=x.test";
    // The arguments are pointers to local strings, in the same order as the parameters of
    // addRecvLog.
    void* args[] = {&date, &address, &subject, &reason, &detail};
    ASSERT_EQ(RunStoreRequest(*m_store, "addRecvLog", args), 0);

    ASSERT_EQ(m_store->getRecvLogList(rows), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(FieldValue(rows[0], "recv_date"), date);
    EXPECT_EQ(FieldValue(rows[0], "address"), address);
    EXPECT_EQ(FieldValue(rows[0], "subject"), subject);
    EXPECT_EQ(FieldValue(rows[0], "reason"), reason);
    EXPECT_EQ(FieldValue(rows[0], "detail"), detail);
    EXPECT_EQ(FieldValue(rows[1], "address"), "a@x.test");

    EXPECT_EQ(m_store->deleteRecvLog(FieldValue(rows[0], "log_no")), 0);
    EXPECT_EQ(Addresses(), std::vector<std::string>{"a@x.test"});
}

TEST_P(RecvLogTest, KeepsTheNewestThousandRowsInTheSameWrite)
{
    // 1,000 rows already there, then two more: the two oldest go.
    RunStatement("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
         "INSERT INTO recv_log (recv_date, address, subject, reason, detail) "
         "SELECT '20240101000000000', 'old' || i, '', '1', '' FROM n");
    ASSERT_EQ(Add("new1"), 0);
    ASSERT_EQ(Add("new2"), 0);
    const std::vector<std::string> addresses = Addresses();
    // 1,000 rows plus 2 are cut back to 1,000, so old1 and old2 are gone. The old rows share one
    // date, so old1000 ahead of old3 also checks the order among equal dates.
    ASSERT_EQ(addresses.size(), 1000u);
    EXPECT_EQ(addresses[0], "new2");
    EXPECT_EQ(addresses[1], "new1");
    EXPECT_EQ(addresses[2], "old1000");
    EXPECT_EQ(addresses.back(), "old3");
}

TEST_P(RecvLogTest, AStoreMadeBeforeTheLogGetsItAtItsFirstRowAndLosesNothing)
{
    RunStatement("DROP TABLE recv_log");
    SaveUsers();
    m_store->addUID("uid-1");
    RowList rows;
    // A missing log table reads as an empty log, unlike a missing mail table, which counts as a
    // failure.
    EXPECT_EQ(m_store->getRecvLogList(rows), -1);
    EXPECT_FALSE(m_store->LastOperationFailed()) << "a store that never logged is not unreadable";

    // This first write has to create the table before it can insert; the user and mail rows are
    // then checked to be untouched.
    ASSERT_EQ(Add("a@x.test"), 0);
    EXPECT_EQ(Addresses(), std::vector<std::string>{"a@x.test"});
    EXPECT_EQ(QueryValue("SELECT count(*) FROM user"), "3");
    EXPECT_EQ(m_store->existUID("uid-1"), 0);
}

TEST_P(RecvLogTest, AFailedWriteAnswersMinusOneAndLeavesTheOldRows)
{
    ASSERT_EQ(Add("a@x.test"), 0);
    InjectFailure("INSERT ON recv_log");
    EXPECT_EQ(Add("b@x.test"), -1);
    EXPECT_TRUE(m_store->LastOperationFailed());
    EXPECT_EQ(Addresses(), std::vector<std::string>{"a@x.test"});
}

INSTANTIATE_STORE_BACKENDS(RecvLogTest);

} // namespace
