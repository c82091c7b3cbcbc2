// Messages of CDataStore: lists, reading, side-by-side deletion, moving to a new card, and the two
// notice queues with their strict cut-off.

#include "StoreFixture.h"

namespace {

// Follows messages from being added, through listing, reading and deletion, to the two queues of
// mails still to be sent. Two columns carry the queue state: wrt_send for the new-message mail and
// ret_send for the read notice, where 1 means waiting, 2 sent and 3 skipped, and ret_send is 0
// when no notice was asked for. The three times are fixed-width digit strings, so their text order
// is their time order, and the tests mix them with insertion order to show which one a list sorts
// by.
constexpr const char* kT1 = "20240401090000000";
constexpr const char* kT2 = "20240401100000000";
constexpr const char* kT3 = "20240401110000000";

class MessagesTest : public AnyStoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        SaveUsers();
    }

    // Adds a message and returns its memora_id.
    std::string Add(const char* from, const char* to, const char* date, const char* text,
                    bool readNotice = false)
    {
        EXPECT_EQ(m_store->addMemora(from, to, date, text, readNotice), 0);
        // The newest row has the highest id, so this is the message just added as long as nothing
        // else writes in between.
        return QueryValue("SELECT max(memora_id) FROM memora");
    }

    std::string Column(const std::string& id, const std::string& column)
    {
        return QueryValue("SELECT coalesce(CAST(" + column + " AS TEXT), 'NULL') FROM memora WHERE memora_id = ?id",
                          {{"id", id}});
    }

    static std::vector<std::string> Ids(const RowList& rows)
    {
        std::vector<std::string> ids;
        for (const FieldMap& row : rows) {
            ids.push_back(FieldValue(row, "memora_id"));
        }
        return ids;
    }
};

TEST_P(MessagesTest, AddMemoraStartsBothStateMachines)
{
    // The two messages differ only in the read-notice wish, which must change ret_send and leave
    // wrt_send at 1 for both.
    const std::string plain = Add(kAnn, kBob, kT1, "plain");
    const std::string asking = Add(kAnn, kBob, kT1, "asking", true);
    EXPECT_EQ(Column(plain, "ret_send"), "0");
    EXPECT_EQ(Column(asking, "ret_send"), "1");
    for (const std::string& id : {plain, asking}) {
        EXPECT_EQ(Column(id, "wrt_send"), "1");
        EXPECT_EQ(Column(id, "from_id") + Column(id, "to_id"), std::string(kAnn) + kBob);
        for (const char* absent :
             {"ret_send_date", "ret_read_date", "wrt_send_date", "from_del_flg", "to_del_flg"}) {
            EXPECT_EQ(Column(id, absent), "NULL") << absent;
        }
    }
    EXPECT_EQ(std::stoi(asking), std::stoi(plain) + 1);
}

TEST_P(MessagesTest, ReceivedAndWrittenListsNewestFirstWithTheOtherParty)
{
    // Dates run against insertion order: second has kT3, third kT2 and first kT1, so newest first
    // gives second, third, first, where sorting by id would give third, second, first.
    const std::string first = Add(kAnn, kBob, kT1, "first");
    const std::string second = Add(kCy, kBob, kT3, "second");
    const std::string third = Add(kAnn, kBob, kT2, "third", true);
    Add(kBob, kAnn, kT2, "to Ann");
    m_store->readMemora(first, kT3);

    RowList rows;
    // Reading first took it out of this list of unread messages; the history list below still has
    // it, with its reading time.
    ASSERT_EQ(m_store->getRecvMemora(kBob, false, rows), 0);
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{second, third}));
    ASSERT_EQ(m_store->getRecvRireki(kBob, rows), 0);
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{second, third, first}));
    EXPECT_EQ(rows[2], (FieldMap{{"memora_id", first},
                                 {"user_id", kAnn},
                                 {"user_name", "Ann"},
                                 {"memora_date", kT1},
                                 {"memora", "first"},
                                 {"ret_send", "0"},
                                 {"ret_read_date", kT3}}));

    ASSERT_EQ(m_store->getSendRireki(kAnn, rows), 0);
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{third, first}));
    EXPECT_EQ(FieldValue(rows[0], "user_name"), "Bob");  // the recipient
    EXPECT_EQ(FieldValue(rows[0], "ret_send"), "1");

    // The writer's card is gone: his messages drop out of Bob's lists, but stay stored.
    m_store->deleteUser(kAnn);
    ASSERT_EQ(m_store->getRecvRireki(kBob, rows), 0);
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{second}));
    // rows still holds one entry from the call before, so the empty check shows that a list
    // without matches clears its output.
    EXPECT_EQ(m_store->getRecvMemora(kCy, true, rows), -1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), "4");
}

TEST_P(MessagesTest, DeletionIsPerSideAndPurgesWhenBothSidesDeleted)
{
    const std::string toBob = Add(kAnn, kBob, kT1, "to Bob");
    const std::string toCy = Add(kAnn, kCy, kT2, "to Cy");
    const std::string fromBob = Add(kBob, kAnn, kT3, "from Bob");

    // Sets from_del_flg on Ann's two sent messages. Neither is removed yet, because the recipients
    // have not deleted their side.
    m_store->deleteSentMemora(kAnn);
    RowList rows;
    EXPECT_EQ(m_store->getSendRireki(kAnn, rows), -1);
    ASSERT_EQ(m_store->getRecvRireki(kBob, rows), 0);  // still in the recipient's list
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{toBob}));
    ASSERT_EQ(m_store->getRecvRireki(kAnn, rows), 0);  // Ann's received side untouched
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{fromBob}));

    // Sets to_del_flg on what Bob received, then removes rows flagged on both sides. toBob goes,
    // toCy stays with one flag, and fromBob stays unflagged because Bob deleted his received side,
    // not his sent one.
    m_store->deleteRecvMemora(kBob);
    EXPECT_EQ(Column(toBob, "memora_id"), "<none>");  // both sides: gone from the table
    EXPECT_EQ(Column(toCy, "from_del_flg"), "1");
    EXPECT_EQ(Column(toCy, "to_del_flg"), "NULL");
    EXPECT_EQ(Column(fromBob, "from_del_flg"), "NULL");
    EXPECT_FALSE(m_store->LastOperationFailed());
}

TEST_P(MessagesTest, ChangeMemoraUserMovesBothSides)
{
    // A message to oneself has the old card in both columns of one row, so a change that stops
    // after the first match would leave half of it behind.
    const std::string toSelf = Add(kAnn, kAnn, kT1, "note to self");
    const std::string toBob = Add(kAnn, kBob, kT2, "to Bob");
    const std::string fromBob = Add(kBob, kAnn, kT3, "from Bob");
    constexpr const char* kNewCard = "AAAABBBBCCCCDDDD";
    m_store->changeMemoraUser(kAnn, kNewCard);
    EXPECT_EQ(Column(toSelf, "from_id") + Column(toSelf, "to_id"), std::string(kNewCard) + kNewCard);
    EXPECT_EQ(Column(toBob, "from_id"), kNewCard);
    EXPECT_EQ(Column(fromBob, "to_id"), kNewCard);
    EXPECT_EQ(Column(fromBob, "from_id"), kBob);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE from_id = '?a' OR to_id = '?a'", {{"a", kAnn}}),
              "0");
}

TEST_P(MessagesTest, NewMessageQueueIsStrictlyBeforeTheCutOff)
{
    const std::string older = Add(kAnn, kBob, kT2, "older");
    const std::string newer = Add(kBob, kAnn, kT3, "newer");
    const std::string sent = Add(kAnn, kCy, kT1, "sent");
    // Marking a message sent moves wrt_send from 1 to 2 and stores the time; the row then leaves
    // the queue, although its date is the earliest.
    m_store->sendWMemora(sent, kT1);
    EXPECT_EQ(Column(sent, "wrt_send") + Column(sent, "wrt_send_date"), std::string("2") + kT1);

    RowList rows;
    ASSERT_EQ(m_store->getSendWMemora(rows), 0);
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{older, newer}));  // earliest memora_date first
    // The from_ fields name the person the mail goes to, here the recipient Bob, and to_name is
    // the other party, the writer Ann. The read-notice queue keeps this pattern with the roles
    // turned: there the mail goes to the writer.
    EXPECT_EQ(rows[0], (FieldMap{{"user_id", kBob},
                                 {"from_name", "Bob"},
                                 {"from_mail", "bob@example.jp"},
                                 {"memora_id", older},
                                 {"memora", "older"},
                                 {"memora_date", kT2},
                                 {"to_name", "Ann"}}));

    // A retry at T is due for any cut-off after T, not at T itself.
    constexpr const char* kRetry = "20240401120500000";
    // A resend keeps the message waiting with a new due time, while a skip sets state 3 and takes
    // it out for good. That leaves older as the one row the loop below can find.
    m_store->resendWMemora(older, kRetry);
    m_store->skipWMemora(newer, kT3);
    struct Case {
        const char* cutoff;
        int answer;
    };
    // The cut-offs lie one millisecond before the retry time, exactly on it and one millisecond
    // after; the row appears only for the last.
    for (const Case c : {Case{"20240401120459999", -1}, Case{kRetry, -1}, Case{"20240401120500001", 0}}) {
        // The clock is set before Open() is called, so the store that answers is opened under the
        // cut-off being tested.
        m_now = c.cutoff;
        EXPECT_EQ(Open()->getSendWMemora(rows), c.answer) << c.cutoff;
        EXPECT_EQ(rows.size(), c.answer == 0 ? 1U : 0U) << c.cutoff;
    }
    EXPECT_EQ(Column(newer, "wrt_send"), "3");
}

TEST_P(MessagesTest, ReadNoticeQueueWaitsForReadingAndIgnoresDeletion)
{
    // Two rows must stay out for different reasons: unread wants a notice but has no reading time,
    // and noNotice was read but its ret_send is 0.
    const std::string unread = Add(kAnn, kBob, kT1, "never read", true);
    const std::string noNotice = Add(kAnn, kBob, kT1, "no notice wanted", false);
    const std::string later = Add(kBob, kCy, kT1, "read later", true);
    const std::string earlier = Add(kCy, kAnn, kT2, "read earlier", true);
    m_store->readMemora(noNotice, kT2);
    m_store->readMemora(later, kT3);
    m_store->readMemora(earlier, kT2);
    m_store->deleteSentMemora(kCy);  // deletion on one side does not stop the notice

    RowList rows;
    ASSERT_EQ(m_store->getSendMemora(rows), 0);
    // The message dates would give the opposite order: later was written at kT1 and earlier at
    // kT2, but they were read at kT3 and kT2.
    EXPECT_EQ(Ids(rows), (std::vector<std::string>{earlier, later}));  // earliest reading first
    EXPECT_EQ(rows[0], (FieldMap{{"user_id", kCy},
                                 {"from_name", "Cy"},
                                 {"from_mail", ""},
                                 {"memora_id", earlier},
                                 {"memora", "read earlier"},
                                 {"ret_read_date", kT2},
                                 {"to_name", "Ann"}}));

    m_store->sendMemora(earlier, kT3);
    m_store->resendMemora(later, m_now);
    EXPECT_EQ(m_store->getSendMemora(rows), -1);  // the retry is not due at its own time
    m_store->skipMemora(unread, kT3);
    // The digits are the three states in turn: earlier sent (2), later waiting for its retry (1),
    // unread skipped (3).
    EXPECT_EQ(Column(earlier, "ret_send") + Column(later, "ret_send") + Column(unread, "ret_send"), "213");

    // A reader whose card is gone takes his rows out of the queue.
    m_store->resendMemora(later, kT1);
    // The retry time now lies before the cut-off, so the row is due again. Without this step, the
    // -1 after the deletion would prove nothing.
    ASSERT_EQ(m_store->getSendMemora(rows), 0);
    m_store->deleteUser(kCy);
    EXPECT_EQ(m_store->getSendMemora(rows), -1);
}

TEST_P(MessagesTest, NewMessageQueueSkipsRowsOfDeletedUsers)
{
    // Bob is the recipient of one message and the writer of the other, so the empty queue shows
    // that losing either party is enough to drop a row.
    Add(kAnn, kBob, kT1, "to Bob");
    Add(kBob, kAnn, kT1, "from Bob");
    m_store->deleteUser(kBob);
    RowList rows;
    EXPECT_EQ(m_store->getSendWMemora(rows), -1);
}

INSTANTIATE_STORE_BACKENDS(MessagesTest);

}  // namespace
