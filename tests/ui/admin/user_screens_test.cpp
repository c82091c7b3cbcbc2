// User registration (129), deletion (135), selection (136) and change (137).

#include "AdminTestSupport.h"

#include "ui/admin/UserChangeDlg.h"
#include "ui/admin/UserDeleteDlg.h"
#include "ui/admin/UserRegistDlg.h"
#include "ui/admin/UserSelectDlg.h"
#include "ui/common/ScreenCodes.h"

#include <QLabel>
#include <QListWidget>

namespace {

// Sixteen upper-case hex digits, the form the registration screen accepts, and an id that none of
// the saved users has.
constexpr const char* kNewCard = "AAAABBBBCCCCDDDD";
const QString kConfirmRegist = QStringLiteral("この情報をユーザとして登録しますか？");
const QString kRegistered = QStringLiteral("登録しました。");

// Adds the two steps these tests share: putting a card on the reader and waiting until the screen
// has it, and queueing answers for the message boxes. Answers must be queued before the click that
// raises the boxes.
class UserScreensTest : public AdminScreenTest {
protected:
    // The card on the reader, as the screen's id field shows it.
    void ReadCardInto(QWidget* screen, const char* editName, const char* card)
    {
        PutCard(card);
        // The id reaches the field on a tick of the screen's timer, not with PutCard, so the text
        // is polled. A click made before that would act on the old id.
        QTRY_COMPARE(Text(screen, editName), QString::fromLatin1(card));
    }

    // The answers are used up in the order given, one for each question. A question that finds
    // none left is answered No, and some tests rely on that.
    static void Answer(std::initializer_list<BoxAnswer> answers)
    {
        for (BoxAnswer answer : answers) {
            CMessageBox::QueueAnswer(answer);
        }
    }
};

TEST_F(UserScreensTest, RegistrationAddsAtTheEndAndOverwritingKeepsTheAdministratorMark)
{
    SaveUsers();
    // Ann gets the administrator mark here so that the overwriting below has something to lose.
    m_store->setAdmin(kAnn, "Ann", "ann@example.jp", 1);
    auto dlg = Open<CUserRegistDlg>();
    ReadCardInto(dlg.get(), "cardIdEdit", kNewCard);
    Type(dlg.get(), "nameEdit", QStringLiteral("新人"));
    Type(dlg.get(), "mailEdit", QStringLiteral("new@phone.jp"));
    Answer({BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    // The row reads name, mail, place, mark. Three users are saved already, so the new one gets
    // place 4, and "-" means no administrator.
    EXPECT_EQ(UserRow(kNewCard), Sjis(QStringLiteral("新人")) + ",new@phone.jp,4,-");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{kConfirmRegist, kRegistered}));
    // The screen stays, with the values, ready for the next card.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->IsScreenTimerActive());
    EXPECT_EQ(Text(dlg.get(), "nameEdit"), QStringLiteral("新人"));

    ReadCardInto(dlg.get(), "cardIdEdit", kAnn);
    Type(dlg.get(), "nameEdit", QStringLiteral("アン"));
    // The card already belongs to Ann, so a second question follows the usual one and needs its
    // own Yes.
    Answer({BoxAnswer::Yes, BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    // Overwriting moves Ann behind the user added just before, from the front to place 5, but her
    // mark M stays.
    EXPECT_EQ(UserRow(kAnn), Sjis(QStringLiteral("アン")) + ",new@phone.jp,5,M");
}

TEST_F(UserScreensTest, RegistrationSaysSoWhenTheStoreRefusesTheWrite)
{
    // The injected failure hits the insert of the user row, after the administrator has said Yes.
    // The last box must then be the error, and no row may exist.
    FailOn("INSERT ON user");
    auto dlg = Open<CUserRegistDlg>();
    ReadCardInto(dlg.get(), "cardIdEdit", kNewCard);
    Type(dlg.get(), "nameEdit", QStringLiteral("新人"));
    Answer({BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("登録できませんでした。データベースに書き込めません。"));
    EXPECT_EQ(UserRow(kNewCard), "<none>");
}

TEST_F(UserScreensTest, RegistrationRefusesWhatNoReaderGave)
{
    auto dlg = Open<CUserRegistDlg>();
    Type(dlg.get(), "nameEdit", QStringLiteral("新人"));
    // The timer puts the reader's text back at its next tick; the click comes first.
    for (const QString& id : {QStringLiteral("0123456789abcdef"), QStringLiteral("0123456789ABCDEG")}) {
        Type(dlg.get(), "cardIdEdit", id);
        Click(dlg.get(), "registButton");
    }
    // No answer is queued and no confirmation appears in the list: the id is checked before the
    // question. No users were saved in this test, so a count of 0 means nothing was written.
    EXPECT_EQ(BoxTexts(), std::vector<QString>(2, QStringLiteral("カードIDが正しくありません。カードをFeRiCaにセットしてください。")));
    EXPECT_EQ(QueryValue("SELECT count(*) FROM user"), "0");
}

TEST_F(UserScreensTest, NamesPhoneCommandsCannotTellApartAreWarned)
{
    SaveUsers();
    auto dlg = Open<CUserRegistDlg>();
    ReadCardInto(dlg.get(), "cardIdEdit", kNewCard);
    struct Case {
        QString name;
        QString warning;
    };
    // The installed separators are "：" and "、".
    for (const Case& c : {Case{QStringLiteral("Bob"), QStringLiteral("「Bob」という名前のユーザがすでにいます。")},
                          Case{QStringLiteral("山田、太郎"), QStringLiteral("名前に区切りの文字「、」が含まれています。")}}) {
        SCOPED_TRACE(c.name.toStdString());
        // Each case starts with an empty history, so the size of 2 and the index 1 below count the
        // boxes of this case alone.
        CMessageBox::ResetForTest();
        CMessageBox::SetAutoAnswer(true);
        Type(dlg.get(), "nameEdit", c.name);
        Answer({BoxAnswer::Yes});  // register; the warning answers No
        Click(dlg.get(), "registButton");
        ASSERT_EQ(BoxTexts().size(), 2u);
        EXPECT_TRUE(BoxTexts()[1].startsWith(c.warning)) << BoxTexts()[1].toStdString();
        EXPECT_EQ(UserRow(kNewCard), "<none>");
    }
    // The name field still holds 山田、太郎 from the last case. With Yes to the warning as well the
    // user is registered, so the warning doesn't forbid the name. No mail was typed, which shows
    // as "-".
    Answer({BoxAnswer::Yes, BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    EXPECT_EQ(UserRow(kNewCard), Sjis(QStringLiteral("山田、太郎")) + ",-,4,-");
}

TEST_F(UserScreensTest, RegistrationScreenCodes)
{
    // "escape" isn't a button but the key, handled apart below; it must lead to the same screen as
    // the back button.
    for (const auto& [action, code] : std::vector<std::pair<const char*, int>>{
             {"endButton", ScreenCode::CardWait}, {"backButton", ScreenCode::AdminMenu}, {"escape", ScreenCode::AdminMenu}}) {
        SCOPED_TRACE(action);
        auto dlg = Open<CUserRegistDlg>();
        if (std::string(action) == "escape") {
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        } else {
            Click(dlg.get(), action);
        }
        EXPECT_EQ(dlg->result(), code);
    }
}

TEST_F(UserScreensTest, DeletingThreeSelectedUsersAsksThreeTimesInListOrder)
{
    SaveUsers();
    // A message from Ann, who is deleted below, to show that deleting a user doesn't take their
    // messages along.
    m_store->addMemora(kAnn, kBob, "20240401100000000", "hello", false);
    auto dlg = Open<CUserDeleteDlg>();
    auto* list = Find<QListWidget>(dlg.get(), "userList");
    ASSERT_EQ(list->count(), 3);
    Click(dlg.get(), "deleteButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("削除するユーザが選択されていません")});

    // Selected from the bottom up, so questions in the order Ann, Bob, Cy show that the list
    // decides the order and not the selection.
    for (int row = 2; row >= 0; --row) {
        list->item(row)->setSelected(true);
    }
    // Ann and Cy go and Bob stays: a No skips that user and the questions go on with the next.
    Answer({BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Yes});
    Click(dlg.get(), "deleteButton");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("削除するユーザが選択されていません"),
                                                QStringLiteral("ユーザ [Ann]さんを削除してよいですか？"),
                                                QStringLiteral("ユーザ [Bob]さんを削除してよいですか？"),
                                                QStringLiteral("ユーザ [Cy]さんを削除してよいですか？"),
                                                QStringLiteral("削除しました")}));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Bob"));
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora"), "1");  // the message stays

    // The deletion cleared the selection, so Bob has to be selected again before the button asks
    // about him. With no answer queued he is kept.
    list->item(0)->setSelected(true);
    Click(dlg.get(), "deleteButton");  // No
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("ユーザ [Bob]さんを削除してよいですか？"));
    EXPECT_EQ(list->count(), 1);
}

TEST_F(UserScreensTest, SelectionNamesTheUserForTheChangeScreen)
{
    SaveUsers();
    auto dlg = Open<CUserSelectDlg>();
    Click(dlg.get(), "selectButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("選択されていません。")});
    EXPECT_TRUE(dlg->isVisible());
    // Row 1 is the second saved user, Bob.
    Find<QListWidget>(dlg.get(), "userList")->item(1)->setSelected(true);
    Click(dlg.get(), "selectButton");
    EXPECT_EQ(dlg->result(), ScreenCode::UserChange);
    EXPECT_EQ(dlg->SelectedUserId(), kBob);

    // Leaving by the back button must not hand a user on, so the id stays empty.
    auto back = Open<CUserSelectDlg>();
    Click(back.get(), "backButton");
    EXPECT_EQ(back->result(), ScreenCode::AdminMenu);
    EXPECT_EQ(back->SelectedUserId(), "");
}

// Bob is the user being changed. He is an administrator and stands on both sides of the messages,
// once as receiver and once as sender, so a new card has to be carried into both from_id and
// to_id.
class UserChangeTest : public UserScreensTest {
protected:
    void SetUp() override
    {
        UserScreensTest::SetUp();
        SaveUsers();
        m_store->setAdmin(kBob, "Bob", "bob@example.jp", 2);
        m_store->addMemora(kAnn, kBob, "20240401100000000", "to Bob", false);
        m_store->addMemora(kBob, kCy, "20240401100000001", "from Bob", false);
    }

    // The user has to be named before the screen is shown, so the dialog is built here rather than
    // with Open. The caller owns it, and it closes with the pointer.
    std::unique_ptr<CUserChangeDlg> OpenFor(const char* userId)
    {
        auto dlg = std::make_unique<CUserChangeDlg>();
        dlg->SetUserId(userId);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    // All messages as one string of sender and receiver ids, such as "A>B;B>C", so a single
    // comparison shows whether any id was changed.
    std::string Messages() { return QueryValue("SELECT group_concat(from_id || '>' || to_id, ';') FROM memora"); }
};

TEST_F(UserChangeTest, OpensWithTheStoredUserAndChangesTheNameOnTheSameCard)
{
    auto dlg = OpenFor(kBob);
    EXPECT_EQ(Text(dlg.get(), "oldIdEdit"), QString::fromLatin1(kBob));
    EXPECT_EQ(Text(dlg.get(), "oldNameEdit"), QStringLiteral("Bob"));
    EXPECT_EQ(Text(dlg.get(), "newMailEdit"), QStringLiteral("bob@example.jp"));
    EXPECT_EQ(Find<QLabel>(dlg.get(), "rightsLabel")->text(), QStringLiteral("管理者です"));
    EXPECT_TRUE(Find<QAbstractButton>(dlg.get(), "adminButton")->isChecked());
    EXPECT_TRUE(Text(dlg.get(), "newIdEdit").isEmpty());

    // A name change still needs the card on the reader.
    QTRY_COMPARE(Text(dlg.get(), "newIdEdit"), QStringLiteral("カードをFeRiCaにセットしてください。"));
    ReadCardInto(dlg.get(), "newIdEdit", kBob);
    Type(dlg.get(), "newNameEdit", QStringLiteral("ロバート"));
    // One Yes is enough: the card is the same and Bob stays administrator, so neither of the other
    // two questions comes up.
    Answer({BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("この情報に変更しますか？"), QStringLiteral("変更しました。")}));
    // The mail address, place 2 and the mark are kept; the name alone is new. The old-name field
    // below shows it too, so the screen is ready for another change.
    EXPECT_EQ(UserRow(kBob), Sjis(QStringLiteral("ロバート")) + ",bob@example.jp,2,M");
    EXPECT_EQ(Messages(), std::string(kAnn) + ">" + kBob + ";" + kBob + ">" + kCy);
    EXPECT_EQ(Text(dlg.get(), "oldNameEdit"), QStringLiteral("ロバート"));
    EXPECT_TRUE(dlg->IsScreenTimerActive());
}

TEST_F(UserChangeTest, EveryQuestionComesBeforeAnyWrite)
{
    auto dlg = OpenFor(kBob);
    // A new card and the loss of the rights in one change, so that all three questions are asked.
    ReadCardInto(dlg.get(), "newIdEdit", kNewCard);
    Click(dlg.get(), "ordinaryButton");
    // The user row and the message ids are taken together, so a change to either shows up in the
    // later comparison.
    const std::string before = UserRow(kBob) + Messages();
    // Change? Yes. Demote? Yes. New card? No: nothing at all is written.
    Answer({BoxAnswer::Yes, BoxAnswer::Yes, BoxAnswer::No});
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{
                              QStringLiteral("この情報に変更しますか？"),
                              QStringLiteral("管理者でなくなりますが、よろしいでしょうか？"),
                              QStringLiteral("ICカードが変更されています。旧のカードでアクセスできなくなりますが、よろしいでしょうか？")}));
    EXPECT_EQ(UserRow(kBob) + Messages(), before);
    // isAdmin gives 0 for an administrator, so Bob still has his rights after the No.
    EXPECT_EQ(m_store->isAdmin(kBob), 0);

    Answer({BoxAnswer::Yes, BoxAnswer::Yes, BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("変更しました。"));
    EXPECT_EQ(UserRow(kBob), "<none>");
    // The row has moved to the new card with its name, mail and place 2, and the mark is gone.
    EXPECT_EQ(UserRow(kNewCard), "Bob,bob@example.jp,2,-");
    EXPECT_EQ(Messages(), std::string(kAnn) + ">" + kNewCard + ";" + kNewCard + ">" + kCy);
    // Bob was the only administrator: the router's next check finds none.
    EXPECT_EQ(m_store->existAdmin(), -1);
}

TEST_F(UserChangeTest, AnotherUsersCardIsRefusedNamingThatUser)
{
    auto dlg = OpenFor(kBob);
    ReadCardInto(dlg.get(), "newIdEdit", kAnn);
    const std::string before = UserRow(kAnn) + UserRow(kBob) + Messages();
    // More answers are queued than get used. Exactly two boxes means the refusal comes straight
    // after the first question, before the one about the new card.
    Answer({BoxAnswer::Yes, BoxAnswer::Yes, BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_TRUE(BoxTexts()[1].startsWith(QStringLiteral("このICカードは [Ann]さんのカードとして登録されています。")));
    EXPECT_EQ(UserRow(kAnn) + UserRow(kBob) + Messages(), before);
}

TEST_F(UserChangeTest, AStoreFailureIsReportedAndChangesNothing)
{
    // The failure hits the step that carries the new card id into the messages. The user row must
    // then be unchanged too, so the whole change is kept or dropped as one.
    FailOn("UPDATE ON memora");
    auto dlg = OpenFor(kBob);
    ReadCardInto(dlg.get(), "newIdEdit", kNewCard);
    const std::string before = UserRow(kBob) + Messages();
    // Yes to the change and to the new card; the rights aren't touched, so there is no third
    // question.
    Answer({BoxAnswer::Yes, BoxAnswer::Yes});
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("変更できませんでした。データベースに書き込めません。"));
    EXPECT_EQ(UserRow(kBob) + Messages(), before);
    EXPECT_EQ(UserRow(kNewCard), "<none>");
}

// Rights that could not be read are not taken for "not an administrator", which would skip the
// question before the demotion: the change stops there and says to try later.
TEST_F(UserChangeTest, UnreadRightsStopTheChangeBeforeAnyQuestionOfDemotion)
{
    auto dlg = OpenFor(kBob);
    ReadCardInto(dlg.get(), "newIdEdit", kBob);
    Click(dlg.get(), "ordinaryButton");
    Answer({BoxAnswer::Yes});
    {
        // The store is locked just for the click. The screen has already loaded Bob, and the lock
        // ends with the block so that isAdmin can read his rights afterwards.
        ExclusiveStoreLock lock(StorePath());
        Click(dlg.get(), "registButton");
    }
    // The change question and then the message to try later; the demotion is never asked about,
    // and Bob keeps his rights.
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_TRUE(BoxTexts()[1].endsWith(QStringLiteral("しばらくしてからもう一度お試しください。")))
        << BoxTexts()[1].toStdString();
    EXPECT_EQ(m_store->isAdmin(kBob), 0);
}

// This screen is reached from the user selection, so the back button and Escape return there and
// not to the menu, as they do on the registration screen.
TEST_F(UserChangeTest, BackLeadsToTheSelection)
{
    auto dlg = OpenFor(kBob);
    Click(dlg.get(), "backButton");
    EXPECT_EQ(dlg->result(), ScreenCode::UserSelect);
    auto escaped = OpenFor(kBob);
    QTest::keyClick(escaped.get(), Qt::Key_Escape);
    EXPECT_EQ(escaped->result(), ScreenCode::UserSelect);
}

}  // namespace
