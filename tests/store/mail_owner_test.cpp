// Several boards on one server store: one mail owner at a time (a lock of the workers' kept
// connection's session), and the claims that keep two boards from acting on one notice or mailbox
// mail.

#include "StoreFixture.h"

#include "store/StoreRequests.h"

#include <vector>

namespace {

class MailOwnerTest : public StoreTest {
protected:
    StoreBackend Backend() const override { return StoreBackend::Postgres; }

    void SetUp() override
    {
        StoreTest::SetUp();
        SaveUsers();
    }

    std::unique_ptr<CKeptStoreConnection> Board()
    {
        auto board = std::make_unique<CKeptStoreConnection>(m_location);
        board->RunOnlyAsMailOwner();
        return board;
    }

    static int AddUid(CKeptStoreConnection& board, std::string uid)
    {
        void* const args[] = {&uid};
        return board.Run("addUID", args);
    }

    static int DueNotices(CKeptStoreConnection& board)
    {
        RowList rows;
        void* const args[] = {&rows};
        const int answer = board.Run("getSendWMemora", args);
        ReleaseRows(rows);
        return answer;
    }

    static constexpr const char* kOwnerLock = " FROM pg_locks WHERE locktype = 'advisory' AND objid = 1835363696 AND granted";

    std::string OwnerLocks() { return QueryValue(std::string("SELECT count(*)") + kOwnerLock); }

    // Ends the server session that holds the mail owner lock, as a dropped connection would.
    void EndOwnersSession()
    {
        const std::string pid = QueryValue(std::string("SELECT pid") + kOwnerLock);
        ASSERT_NE(pid, "<none>");
        ASSERT_TRUE(TestCluster()->Exec("SELECT pg_terminate_backend(" + pid + ")")) << TestCluster()->GetError();
    }

    std::string Taken(const std::string& uid) { return QueryValue("SELECT count(*) FROM mail WHERE uid = '?uid'", {{"uid", uid}}); }
};

TEST_F(MailOwnerTest, OneBoardOwnsTheMailAndARemadeConnectionWaitsForTheLockAgain)
{
    auto first = Board();
    auto second = Board();
    ASSERT_TRUE(first->TakeMailOwner());
    EXPECT_TRUE(first->TakeMailOwner());  // kept: the same session
    EXPECT_FALSE(second->TakeMailOwner());
    // The board without the lock runs nothing: reads fail, writes are not written.
    EXPECT_EQ(DueNotices(*second), kStoreReadFailed);
    EXPECT_EQ(AddUid(*second, "second-1"), -1);
    EXPECT_EQ(Taken("second-1"), "0");
    EXPECT_EQ(AddUid(*first, "first-1"), 0);

    // The owner's connection drops: its lock goes with the session, and the other board takes it.
    EndOwnersSession();
    EXPECT_EQ(AddUid(*first, "first-2"), -1);  // the request on the lost connection
    ASSERT_TRUE(second->TakeMailOwner());
    // The first board's connection is made again, in a session without the lock: nothing runs.
    EXPECT_EQ(AddUid(*first, "first-3"), -1);
    EXPECT_EQ(DueNotices(*first), kStoreReadFailed);
    EXPECT_EQ(Taken("first-3"), "0");
    EXPECT_EQ(AddUid(*second, "second-2"), 0);

    // The owning board ends and gives the lock back at once: the first one's next request takes
    // it and runs.
    second.reset();
    EXPECT_EQ(OwnerLocks(), "0");
    EXPECT_EQ(AddUid(*first, "first-4"), 0);
    EXPECT_EQ(Taken("first-4"), "1");
}

TEST_F(MailOwnerTest, AStoreUnitThatEndsGivesTheLockBackWhileItsSessionGoesOn)
{
    // Units of the default location hand their server connection on to the next one.
    SetDefaultStoreLocation(m_location);
    {
        CDataStore unit;
        ASSERT_EQ(unit.takeMailOwner(), 0);
        EXPECT_EQ(OwnerLocks(), "1");
    }
    EXPECT_EQ(OwnerLocks(), "0");
    {
        CDataStore next;
        EXPECT_EQ(next.takeMailOwner(), 0);
    }
    SetDefaultStoreLocation({});
}

TEST_F(MailOwnerTest, ANoticeClaimedByOneBoardIsNotSentByTheOtherUntilTheClaimEnds)
{
    m_store->addMemora(kAnn, kBob, "20240401110000000", "x", true);
    const std::string id = QueryValue("SELECT memora_id FROM memora");
    m_store->readMemora(id, "20240401110500000");
    auto other = Open();
    const std::string until = "20240401121000000";
    for (auto claim : {&CDataStore::claimWMemora, &CDataStore::claimMemora}) {
        EXPECT_EQ(((*m_store).*claim)(id, until), 0);
        EXPECT_EQ(((*other).*claim)(id, until), -1);  // claimed already
    }
    RowList rows;
    EXPECT_EQ(other->getSendWMemora(rows), -1);
    EXPECT_EQ(other->getSendMemora(rows), -1);
    // Sent and recorded: no longer claimable. Never recorded: due again when the claim ends.
    EXPECT_EQ(m_store->sendWMemora(id, m_now), 0);
    m_now = "20240401121000001";
    EXPECT_EQ(other->claimWMemora(id, "20240401122000000"), -1);
    EXPECT_EQ(other->getSendMemora(rows), 0);
    CMdbAccess::releaseVector(rows);
    EXPECT_EQ(other->claimMemora(id, "20240401122000000"), 0);
}

TEST_F(MailOwnerTest, AMailboxIdIsTakenByOneBoardAndGivenBackOrKeptAsItsActEnds)
{
    auto other = Open();
    const std::string until = "20240401121000000";
    std::string remaining;
    EXPECT_EQ(m_store->claimUID("a", until), 0);
    EXPECT_EQ(other->claimUID("a", until), -1);
    EXPECT_EQ(other->existUIDList("a\r\n", remaining), 0);
    EXPECT_EQ(remaining, "\r\n");  // taken while claimed
    // An act that did not happen gives it back; one that did keeps it for good.
    EXPECT_EQ(m_store->releaseUID("a"), 0);
    EXPECT_EQ(other->claimUID("a", until), 0);
    EXPECT_EQ(other->addUID("a"), 0);
    EXPECT_EQ(QueryValue("SELECT read_date FROM mail WHERE uid = 'a'"), m_now);
    EXPECT_EQ(m_store->releaseUID("a"), 0);
    EXPECT_EQ(m_store->claimUID("a", until), -1);
    // A claim whose board ended without either is untaken once it has ended.
    EXPECT_EQ(m_store->claimUID("b", until), 0);
    m_now = "20240401121000001";
    EXPECT_EQ(other->existUIDList("a\r\nb\r\n", remaining), 0);
    EXPECT_EQ(remaining, "\r\nb\r\n");
    EXPECT_EQ(other->claimUID("b", "20240401122000000"), 0);
}

using StoreFileOwnerTest = StoreTest;

TEST_F(StoreFileOwnerTest, AStoreFileIsAlwaysOwnedAndItsClaimsOnlyCheck)
{
    SaveUsers();
    CKeptStoreConnection first(m_location);
    CKeptStoreConnection second(m_location);
    first.RunOnlyAsMailOwner();
    EXPECT_TRUE(first.TakeMailOwner());
    EXPECT_TRUE(second.TakeMailOwner());
    m_store->addMemora(kAnn, kBob, "20240401110000000", "x", false);
    const std::string id = QueryValue("SELECT memora_id FROM memora");
    // A notice cut short on the one board goes again at once; so does a mail not acted on.
    EXPECT_EQ(m_store->claimWMemora(id, "20240401121000000"), 0);
    EXPECT_EQ(m_store->claimWMemora(id, "20240401121000000"), 0);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE wrt_send_date IS NULL"), "1");
    EXPECT_EQ(m_store->claimUID("a", "20240401121000000"), 0);
    EXPECT_EQ(m_store->claimUID("a", "20240401121000000"), 0);
    EXPECT_EQ(m_store->addUID("a"), 0);
    EXPECT_EQ(m_store->claimUID("a", "20240401121000000"), -1);
}

}  // namespace
