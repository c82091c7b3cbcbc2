// Users, settings and the start-up queries of CDataStore, and how a store that is not open or a
// failed statement shows itself.

#include "StoreFixture.h"

namespace {

// 伝言板 (Shift_JIS)
constexpr const char* kBoardName = "\x93\x60\x8C\xBE\x94\xC2";

// The tests on this fixture are TEST_P and are instantiated per store backend by
// INSTANTIATE_STORE_BACKENDS at the end, so an expectation or SQL text added here has to hold on
// each backend. Column types are asked for through TypeOf instead of a fixed SQL function.
class UsersTest : public AnyStoreTest {};
// Another connection holding the store file locked.
class UsersFileTest : public UsersTest {};

// Fixes the answer convention the other tests rely on: 0 means found or yes, -1 means no or
// nothing there. getMaxOrderId differs, because it returns the position itself and gives 0 when
// there are no users.
TEST_P(UsersTest, EmptyStoreHasNoUsersAndNoAdministrator)
{
    RowList list;
    EXPECT_EQ(m_store->getMaxOrderId(), 0);
    EXPECT_EQ(m_store->existAdmin(), -1);
    EXPECT_EQ(m_store->getUserList(list), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(m_store->findUser(kAnn), -1);
    EXPECT_EQ(m_store->getOrderId(kAnn), -1);
    EXPECT_EQ(m_store->isAdmin(kAnn), -1);
    // A -1 from a read that worked is a real answer. This flag, not the return value, separates it
    // from a failed statement.
    EXPECT_FALSE(m_store->LastOperationFailed());
}

TEST_P(UsersTest, SaveUserInsertsThenUpdatesAndKeepsTheAdministratorMark)
{
    // No saveUser comes first: on an empty store setAdmin has to insert the row as well as set the
    // mark.
    EXPECT_EQ(m_store->setAdmin(kAnn, "Ann", "ann@example.jp", 1), 0);
    EXPECT_EQ(m_store->saveUser(kBob, kBoardName, "", 2), 0);
    EXPECT_EQ(m_store->existAdmin(), 0);
    EXPECT_EQ(m_store->isAdmin(kAnn), 0);
    EXPECT_EQ(m_store->isAdmin(kBob), -1);

    // Saving the administrator again changes name, mail and position, not the mark.
    EXPECT_EQ(m_store->saveUser(kAnn, "Ann B", "", 3), 0);
    EXPECT_EQ(m_store->isAdmin(kAnn), 0);
    // Both outputs start with old text so that a value getUser failed to write would show. The
    // mail is now stored as NULL and has to overwrite "old" with an empty string.
    std::string name = "old";
    std::string mail = "old";
    EXPECT_EQ(m_store->getUser(kAnn, name, mail), 0);
    EXPECT_EQ(name, "Ann B");
    EXPECT_EQ(mail, "");
    // getUser reads NULL and empty text alike as "", so the column type is taken straight from the
    // table.
    EXPECT_EQ(QueryValue("SELECT " + TypeOf("mail") + " FROM user WHERE user_id = '?id'", {{"id", kAnn}}), "null");
    // The position has to be stored as a number: as text, "10" would sort before "9" and the list
    // order and the maximum would go wrong.
    EXPECT_EQ(QueryValue("SELECT " + TypeOf("order_id") + " FROM user WHERE user_id = '?id'", {{"id", kAnn}}),
              "integer");
    EXPECT_EQ(m_store->getOrderId(kAnn), 3);
    // Ann moved from position 1 to 3 and Bob stayed at 2, so the maximum follows the update.
    EXPECT_EQ(m_store->getMaxOrderId(), 3);
    // Three saves for two ids leave two rows, so the second save of Ann updated her row instead of
    // adding one.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM user"), "2");

    EXPECT_EQ(m_store->clearAdmin(kAnn), 0);
    EXPECT_EQ(m_store->isAdmin(kAnn), -1);
    EXPECT_EQ(m_store->existAdmin(), -1);
    // isAdmin would also answer -1 for a deleted user. Reading the type "null" shows that the row
    // is still there and only its mark was emptied.
    EXPECT_EQ(QueryValue("SELECT " + TypeOf("kengen") + " FROM user WHERE user_id = '?id'", {{"id", kAnn}}), "null");
}

TEST_P(UsersTest, UserListFollowsOrderId)
{
    // Positions 3, 1, 2 are given in the order Ann, Bob, Cy, so a list in insertion order would
    // fail: the expected order is Bob, Cy, Ann.
    m_store->saveUser(kAnn, "Ann", "", 3);
    m_store->saveUser(kBob, "Bob", "", 1);
    m_store->saveUser(kCy, "Cy", "", 2);
    RowList list;
    ASSERT_EQ(m_store->getUserList(list), 0);
    ASSERT_EQ(list.size(), 3U);
    // The whole map is compared, so a list row holds exactly these two fields. A column added to
    // the query would have to be added here.
    EXPECT_EQ(list[0], (FieldMap{{"user_id", kBob}, {"user_name", "Bob"}}));
    EXPECT_EQ(FieldValue(list[1], "user_id"), kCy);
    EXPECT_EQ(FieldValue(list[2], "user_id"), kAnn);
}

TEST_P(UsersTest, GetUserOfUnknownIdLeavesOutputs)
{
    m_store->saveUser(kAnn, "Ann", "ann@example.jp", 1);
    std::string name = "keep";
    std::string mail = "keep too";
    EXPECT_EQ(m_store->getUser(kBob, name, mail), -1);
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(mail, "keep too");
}

TEST_P(UsersTest, LookupsByMailAndNameCompareWholeTextExactly)
{
    m_store->saveUser(kAnn, "Ann", "ann@example.jp", 2);
    m_store->saveUser(kBob, kBoardName, "", 1);
    m_store->saveUser(kCy, "Ann", "cy@example.jp", 1);  // same name, earlier in the list

    // One lookup: byMail picks the mail or the name method, and expected is the id it should
    // deliver.
    struct Case {
        const char* text;
        bool byMail;
        const char* expected;  // nullptr: not found
    };
    const Case cases[] = {
        {"ann@example.jp", true, kAnn},
        {"ANN@example.jp", true, nullptr},
        {"ann@example", true, nullptr},
        {"", true, nullptr},  // users without mail are not "the user with empty mail"
        {kBoardName, false, kBob},
        {"Ann", false, kCy},  // several match: the first in list order
        {"An", false, nullptr},
    };
    for (const Case& c : cases) {
        // Set again for each case, so that a miss is seen to leave the caller's id alone and a hit
        // from the case before cannot pass as this one's.
        std::string id = "unchanged";
        const int found = c.byMail ? m_store->getFeLiCaIDFromMail(c.text, id)
                                   : m_store->getFeLiCaIDFromName(c.text, id);
        EXPECT_EQ(found, c.expected ? 0 : -1) << c.text;
        EXPECT_EQ(id, c.expected ? c.expected : "unchanged") << c.text;
    }
}

TEST_P(UsersTest, DeleteUserLeavesMessagesAndIdsStayUnique)
{
    m_store->saveUser(kAnn, "Ann", "", 1);
    m_store->saveUser(kBob, "Bob", "", 2);
    m_store->addMemora(kAnn, kBob, "20240401100000000", "hello", false);
    EXPECT_EQ(m_store->deleteUser(kAnn), 0);
    EXPECT_EQ(m_store->findUser(kAnn), -1);
    // The message names the deleted user and still stays: deleting a user does not cascade to
    // memora.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), "1");

    const std::unique_ptr<CMdbAccess> db = Connect();
    // A direct insert bypasses saveUser, which would turn a known id into an update. Only the
    // table's own uniqueness rule can refuse it here, and Bob's row is still present to clash
    // with.
    EXPECT_EQ(db->insertMdb("INSERT INTO user (user_id) VALUES ('?id')", {{"id", kBob}}), -1);
    EXPECT_EQ(db->insertMdb("INSERT INTO def_data (column_name) VALUES ('kido_mode')"), -1);
}

TEST_P(UsersTest, InstalledSettingsAreAllThere)
{
    FieldMap settings{{"caller's own", "kept"}};
    // The answer is -1 although the map is filled, so the return value says nothing about whether
    // settings were read. getStartMode below behaves the same way.
    EXPECT_EQ(m_store->getDefault(settings), -1);
    // getDefault merges into the caller's map without clearing it, hence one entry more than the
    // installed settings.
    EXPECT_EQ(settings.size(), InitialSettings().size() + 1);
    for (const auto& [key, value] : InitialSettings()) {
        EXPECT_EQ(FieldValue(settings, key), value) << key;
    }
    EXPECT_EQ(FieldValue(settings, "caller's own"), "kept");
    std::string mode;
    EXPECT_EQ(m_store->getStartMode(mode), -1);
    EXPECT_EQ(mode, "detail");
}

TEST_P(UsersTest, SetDefaultWritesEveryEntryAndEmptyAsNull)
{
    // One entry changes an installed setting, one empties a setting and one adds a key that was
    // not there.
    m_store->setDefault({{"mail_smtp_ip", "smtp.example.jp"}, {"mail_user", ""}, {"new_key", "v"}});
    FieldMap settings;
    m_store->getDefault(settings);
    EXPECT_EQ(FieldValue(settings, "mail_smtp_ip"), "smtp.example.jp");
    EXPECT_EQ(FieldValue(settings, "mail_user"), "");
    // A setting stored as NULL must still appear as a key with an empty value, not drop out of the
    // map.
    EXPECT_TRUE(settings.count("mail_user"));
    EXPECT_EQ(FieldValue(settings, "new_key"), "v");
    EXPECT_EQ(FieldValue(settings, "mail_resend"), "true");  // not in the map: untouched
    EXPECT_EQ(QueryValue("SELECT " + TypeOf("column_value") + " FROM def_data WHERE column_name = 'mail_user'"),
              "null");
    // Two of the three entries updated existing rows and new_key was inserted, so the table grows
    // by one.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM def_data"),
              std::to_string(InitialSettings().size() + 1));
    EXPECT_FALSE(m_store->LastOperationFailed());
}

TEST_P(UsersTest, StartModeSwitchesOnlyUpdate)
{
    std::string mode;
    m_store->setSimpleMode();
    m_store->getStartMode(mode);
    EXPECT_EQ(mode, "kanryaku");
    m_store->setDetailMode();
    m_store->getStartMode(mode);
    EXPECT_EQ(mode, "detail");

    const std::unique_ptr<CMdbAccess> db = Connect();
    // deleteMdb returns the number of rows removed, so 1 also proves that the setting was there
    // before.
    ASSERT_EQ(db->deleteMdb("DELETE FROM def_data WHERE column_name = 'kido_mode'"), 1);
    m_store->setSimpleMode();
    m_store->getStartMode(mode);
    // With its row gone, setSimpleMode updates nothing and does not insert one. getStartMode then
    // empties the output, which still held "detail" from the read before.
    EXPECT_EQ(mode, "");
    EXPECT_EQ(QueryValue("SELECT count(*) FROM def_data WHERE column_name = 'kido_mode'"), "0");
}

// --- A store that is not open, and failed statements ---------------------------------------------

TEST(ClosedStoreTest, AnswersLikeEmptyButSaysItIsNotOpen)
{
    struct Case {
        const char* name;
        std::string password;
        bool createFile;
        MdbOpenStatus expected;
    };
    const Case cases[] = {
        {"missing", kTestPassword, false, MdbOpenStatus::Missing},
        {"wrong password", "not the password", true, MdbOpenStatus::Refused},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.createFile) {
            // This case needs a valid store on disk, so that the password alone causes the
            // refusal.
            std::filesystem::copy_file(TemplateStorePath(), dir.File(kStoreFileName));
        }
        CDataStore store({dir.Path(), c.password});
        EXPECT_FALSE(store.IsOpen()) << c.name;
        EXPECT_EQ(store.GetOpenStatus(), c.expected) << c.name;
        // getStartMode has to clear the output even when it cannot read, or the caller would go on
        // with a stale mode.
        std::string mode = "stale";
        EXPECT_EQ(store.getStartMode(mode), -1) << c.name;
        EXPECT_EQ(mode, "") << c.name;
        EXPECT_TRUE(store.LastOperationFailed()) << c.name;
        // Unlike getStartMode, this read has its own value for failure, so that "could not ask" is
        // not taken for "there is no administrator".
        EXPECT_EQ(store.existAdmin(), kStoreReadFailed) << c.name;
        EXPECT_FALSE(store.LastOperationBusy()) << c.name;
        EXPECT_EQ(store.saveUser(kAnn, "Ann", "", 1), 0) << c.name;  // the int stays as it is
        // saveUser answered 0 although nothing was written, so a caller learns of the failure from
        // this flag only.
        EXPECT_TRUE(store.LastOperationFailed()) << c.name;
        // A failed open neither creates a missing store file nor removes an existing one.
        EXPECT_EQ(std::filesystem::exists(dir.File(kStoreFileName)), c.createFile) << c.name;
    }
}

// The reads that decide a right never answer "no" from a read that did not happen, and a lock held
// by another connection is told apart from other failures: on a connection opened before the lock
// and on one opened under it.
TEST_F(UsersFileTest, RightsReadUnderAnotherConnectionsLockAreUnreadNotNo)
{
    m_store->setAdmin(kAnn, "Ann", "", 1);
    // Order matters: the administrator is saved before the lock, which would block the write, and
    // the second store is opened after it, so that its opening meets the lock.
    ExclusiveStoreLock lock(StorePath());
    CDataStore openedUnderLock(m_location);
    EXPECT_EQ(openedUnderLock.GetOpenStatus(), MdbOpenStatus::Busy);
    for (CDataStore* store : {m_store.get(), &openedUnderLock}) {
        EXPECT_EQ(store->existAdmin(), kStoreReadFailed);
        EXPECT_TRUE(store->LastOperationBusy());
        EXPECT_EQ(store->isAdmin(kAnn), kStoreReadFailed);
        EXPECT_TRUE(store->LastOperationBusy());
    }
    // The store opened before the lock reads again without being reopened. Bob's -1 is now a true
    // "no", distinct from kStoreReadFailed above.
    lock.Release();
    EXPECT_EQ(m_store->existAdmin(), 0);
    EXPECT_EQ(m_store->isAdmin(kBob), -1);
    EXPECT_FALSE(m_store->LastOperationBusy());
}

TEST_P(UsersTest, LastOperationFailedFollowsEachOperation)
{
    m_store->saveUser(kAnn, "Ann", "", 1);
    EXPECT_FALSE(m_store->LastOperationFailed());
    m_store->readMemora("1 OR 1=1", "20240401100000000");  // refused: not a number
    EXPECT_TRUE(m_store->LastOperationFailed());
    // A successful read clears the failure left by readMemora. The flag describes the latest
    // operation only, so it has to be checked before the next call.
    EXPECT_EQ(m_store->findUser(kAnn), 0);
    EXPECT_FALSE(m_store->LastOperationFailed());
}

INSTANTIATE_STORE_BACKENDS(UsersTest);

}  // namespace
