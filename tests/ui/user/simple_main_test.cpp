// The simple main window, offscreen, driven through the simulated reader and a real store.

#include "ui/UiTestSupport.h"
#include "ui/user/IdleScreenSupport.h"

#include "mail/MailWorkers.h"
#include "store/MdbAccess.h"
#include "store/StoreFiles.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/ScreenOpener.h"
#include "ui/common/WidgetText.h"
#include "ui/user/SimpleMainDlg.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <utility>
#include <vector>

namespace {

// A card id that SetUp registers for nobody, used to reach the texts for an unregistered card.
constexpr const char* kStranger = "1111222233334444";
const QString kNoCard = QStringLiteral("カードをFeRiCaにセットしてください。");
const QString kNoMessages = QStringLiteral("伝言はありません。");
const QString kNotAdmin = QStringLiteral("管理者ではありません。");
// The line of 42 hyphens that closes each message entry in the received text; Entry appends it
// with a line feed.
const QString kRule = QString(42, u'-');

// Every test starts with a visible window over an empty reader and with three users, of whom only
// Ann is an administrator. The window works on a timer tick, so effects of the card are waited
// for, while effects of a button press can be checked at once.
class SimpleMainTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Users and settings are stored before the window is built, so they are there for its
        // first reading of the store.
        SaveUsers();  // Ann, Bob, Cy in list order
        m_store->setAdmin(kAnn, "Ann", "ann@example.jp", 1);
        m_store->setSimpleMode();
        // Stands in for the administrator screens: it records what would be opened and with which
        // parent. The lambda holds this fixture, so TearDown has to replace it before the fixture
        // goes.
        SetAdminScreenOpener([this](int templateId, QWidget* parent) { m_opened.emplace_back(templateId, parent); });
        m_window = std::make_unique<CSimpleMainDlg>();
        m_window->show();
        // Waits for the first tick's result, so each test begins from a known text and LayCard can
        // watch for it to change.
        QTRY_COMPARE(Received(), kNoCard);
    }

    void TearDown() override
    {
        // The window goes first, while the opener and the store it works with are still in place.
        m_window.reset();
        SetAdminScreenOpener({});
        ScreenTest::TearDown();
    }

    // Forgets the boxes shown so far; boxes with no queued answer answer OK or No.
    static void ResetBoxes()
    {
        CMessageBox::ResetForTest();
        CMessageBox::SetAutoAnswer(true);
    }

    // Lays the card down and waits until the received text no longer shows the empty reader.
    void LayCard(const char* id)
    {
        // Needs an empty reader to start from. With a card already there the text is not kNoCard,
        // so the wait would end at once, before the new card was noticed; tests therefore call
        // TakeCard in between, or use PutCard and wait for the exact text.
        PutCard(id);
        QTRY_VERIFY(Received() != kNoCard);
    }

    void TakeCard()
    {
        RemoveCard();
        QTRY_COMPARE(Received(), kNoCard);
    }

    QString Received() const { return Child<QPlainTextEdit>(m_window.get(), "receivedEdit")->toPlainText(); }
    QPlainTextEdit* MessageEdit() const { return Child<QPlainTextEdit>(m_window.get(), "messageEdit"); }
    QListWidget* UserList() const { return Child<QListWidget>(m_window.get(), "userList"); }
    QCheckBox* Check(const char* name) const { return Child<QCheckBox>(m_window.get(), name); }
    // click() runs the connected slots before it returns, so no timer tick comes between the press
    // and the checks after it, unless the slot itself runs an event loop.
    void Press(const char* button) { Child<QPushButton>(m_window.get(), button)->click(); }

    // Toggles list entries as a click would.
    void SelectUsers(std::initializer_list<int> rows)
    {
        for (int row : rows) {
            QListWidget* list = UserList();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        }
    }

    // The entry of one received message as the window shows it.
    static QString Entry(const char* date, const char* writer, const char* text)
    {
        // Cuts the 17 digits by position: "20240402100000123" from Cy becomes "2024/04/02
        // 10:00:00.123 [Cy] さんからの伝言", then the text, then the rule. The text must be given with
        // bare line feeds, as the edit box returns it.
        const QString d = QString::fromLatin1(date);
        return d.mid(0, 4) + '/' + d.mid(4, 2) + '/' + d.mid(6, 2) + ' ' + d.mid(8, 2) + ':' + d.mid(10, 2) + ':' +
               d.mid(12, 2) + '.' + d.mid(14, 3) + " [" + writer + "] さんからの伝言\n" + text + '\n' + kRule + '\n';
    }

    // The count comes back as text, so it is compared with "0" or "2" and not with a number.
    std::string MessageCount() { return QueryValue("SELECT count(*) FROM memora"); }

    // The template id and parent of each administrator screen asked for, in order.
    std::vector<std::pair<int, QWidget*>> m_opened;
    std::unique_ptr<CSimpleMainDlg> m_window;
};

TEST_F(SimpleMainTest, WithoutACardTheFormIsClearedWithinATickAndTheWorkersRun)
{
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("QRVミルファ"));
    EXPECT_EQ(UserList()->count(), 3);
    EXPECT_EQ(UserList()->item(1)->text(), QStringLiteral("Bob"));
    EXPECT_FALSE(Child<QLabel>(m_window.get(), "statusLabel")->isVisible());
    EXPECT_FALSE(Child<QProgressBar>(m_window.get(), "progressBar")->isVisible());
    EXPECT_NE(m_window->MailWorkers().Receiver().GetWindow(), nullptr);

    // Fills in every part of the form with no card on the reader, so that a tick has something to
    // clear in each.
    QTest::keyClicks(MessageEdit(), QStringLiteral("nobody reads this"));
    SelectUsers({1});
    Check("readNoticeCheck")->setChecked(true);
    Check("includeReadCheck")->setChecked(true);
    // The edit box and the list are waited for, the two check boxes are not: they must be cleared
    // by the time the other two are.
    QTRY_VERIFY(MessageEdit()->toPlainText().isEmpty());
    QTRY_VERIFY(UserList()->selectedItems().isEmpty());
    EXPECT_FALSE(Check("readNoticeCheck")->isChecked());
    EXPECT_FALSE(Check("includeReadCheck")->isChecked());

    // A failing reader has a text of its own and must not be shown as an empty one.
    FailReader();
    QTRY_COMPARE(Received(), QStringLiteral("エラーが発生しています。再起動してください"));
}

TEST_F(SimpleMainTest, ACardShowsItsUnreadMessagesNewestFirstOnceAndMarksThemRead)
{
    m_store->addMemora(kBob, kAnn, "20240401090000000", "first", false);
    m_store->addMemora(kCy, kAnn, "20240402100000123", "second\r\nline", false);
    // Written by Ann but addressed to Bob: it must neither appear in her text nor be counted among
    // her read messages.
    m_store->addMemora(kAnn, kBob, "20240403100000000", "not for Ann", false);
    // Cy's message is the later one and so comes first. Its stored CRLF shows as a single line
    // break.
    const QString both = Entry("20240402100000123", "Cy", "second\nline") + Entry("20240401090000000", "Bob", "first");

    LayCard(kAnn);
    EXPECT_EQ(Received(), both);
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE to_id = '?id' AND ret_read_date IS NOT NULL", {{"id", kAnn}}),
              "2");

    // The first placement marked both messages read, so laying the same card down again finds
    // nothing new.
    TakeCard();
    LayCard(kAnn);
    EXPECT_EQ(Received(), kNoMessages);

    // Including read messages rebuilds the text while the card lies there.
    QTest::mouseClick(Check("includeReadCheck"), Qt::LeftButton);
    QTRY_COMPARE(Received(), both);
}

// 既読を含む follows its state, however it changed: a screen reader's toggle emits no click.
TEST_F(SimpleMainTest, IncludeReadFollowsAToggleThroughTheAccessibilityInterface)
{
    m_store->addMemora(kBob, kAnn, "20240401090000000", "already read", false);
    // The first message in a fresh table has the id 1. With a read date it is left out unless read
    // messages are included.
    m_store->readMemora("1", "20240401100000000");
    LayCard(kAnn);
    EXPECT_EQ(Received(), kNoMessages);

    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Check("includeReadCheck"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);
    // Goes through the accessibility interface as a screen reader does. A handler tied to the
    // click alone would leave the received text unchanged here.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Check("includeReadCheck")->isChecked());
    QTRY_COMPARE(Received(), Entry("20240401090000000", "Bob", "already read"));

    // setChecked emits toggled but not clicked, so the way back is covered without a click as
    // well.
    Check("includeReadCheck")->setChecked(false);
    QTRY_COMPARE(Received(), kNoMessages);
}

// The messages shown are marked read in one write: a mark that fails marks none of them, so the
// next placement shows them all as new again.
TEST_F(SimpleMainTest, MarkingReadIsOneWriteForAllShownMessages)
{
    m_store->addMemora(kBob, kAnn, "20240401090000000", "first", false);
    m_store->addMemora(kCy, kAnn, "20240402090000000", "second", false);
    {
        // The block ends this connection's life before the card is laid down, leaving only the
        // trigger behind.
        CMdbAccess db(StorePath(), StoreConnectText(kTestPassword));
        // Only the mark on message 2 is refused; message 1 could be marked by itself. A count of 0
        // read messages below therefore shows that the two marks stand or fall together.
        ASSERT_GE(db.updateMdb("CREATE TRIGGER refuse_second BEFORE UPDATE OF ret_read_date ON memora "
                               "WHEN NEW.memora_id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  0)
            << db.GetLastError();
    }
    const QString both = Entry("20240402090000000", "Cy", "second") + Entry("20240401090000000", "Bob", "first");
    LayCard(kAnn);
    // The messages are still shown when they cannot be marked; the failure only adds a box.
    EXPECT_EQ(Received(), both);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("伝言を既読にできませんでした。")});
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE ret_read_date IS NOT NULL"), "0");

    // Neither message got a read date, so the next placement lists both again, in the same order.
    TakeCard();
    LayCard(kAnn);
    EXPECT_EQ(Received(), both);
}

TEST_F(SimpleMainTest, SwappingCardsBetweenTicksShowsTheSecondHoldersMessages)
{
    m_store->addMemora(kAnn, kBob, "20240401090000000", "for Bob", false);
    LayCard(kAnn);
    EXPECT_EQ(Received(), kNoMessages);
    // The second card replaces the first with no removal in between, so the window never sees an
    // empty reader. It has to compare the cards themselves to notice the new holder.
    PutCard(kBob);
    QTRY_COMPARE(Received(), Entry("20240401090000000", "Ann", "for Bob"));
    PutCard(kStranger);
    QTRY_COMPARE(Received(), QStringLiteral("ユーザ登録されていません。"));
}

TEST_F(SimpleMainTest, SendingToTwoSelectedUsersWritesTwoRowsWithOneTimestamp)
{
    LayCard(kAnn);
    // Rows 1 and 2 are Bob and Cy in the list order that SetUp stored.
    SelectUsers({1, 2});
    MessageEdit()->insertPlainText(QStringLiteral("会議は"));
    QTest::keyClicks(MessageEdit(), QStringLiteral("10"));
    QTest::keyClick(MessageEdit(), Qt::Key_Return);  // a new line, not the end of the window
    MessageEdit()->insertPlainText(QStringLiteral("から"));
    Check("readNoticeCheck")->setChecked(true);
    Press("sendButton");  // at once: what is on the screen now is sent

    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("伝言しました")});
    EXPECT_EQ(CMessageBox::History().back().caption, QStringLiteral("ミルファ"));
    // Sorted by to_id and not by list order: Cy's card id sorts before Bob's, which is why Cy is
    // expected first.
    const RowList rows = Query("SELECT from_id, to_id, memora_date, memora, ret_send, wrt_send FROM memora ORDER BY to_id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("to_id"), kCy);
    EXPECT_EQ(rows[1].at("to_id"), kBob);
    for (const FieldMap& row : rows) {
        EXPECT_EQ(row.at("from_id"), kAnn);
        // The window uses the real clock, so the time can only be checked for its 17 digits and
        // for being the same in both rows.
        EXPECT_EQ(row.at("memora_date"), rows[0].at("memora_date"));
        EXPECT_EQ(row.at("memora_date").size(), 17u);
        EXPECT_EQ(FromSjis(row.at("memora")), QStringLiteral("会議は10\r\nから"));
        EXPECT_EQ(row.at("ret_send"), "1");
        EXPECT_EQ(row.at("wrt_send"), "1");
    }
    // A successful send empties the whole form. This is checked without waiting, so the send
    // itself must do it.
    EXPECT_TRUE(MessageEdit()->toPlainText().isEmpty());
    EXPECT_FALSE(Check("readNoticeCheck")->isChecked());
    EXPECT_TRUE(UserList()->selectedItems().isEmpty());
}

TEST_F(SimpleMainTest, ASendThatCannotBeMadeSaysWhyAndKeepsTheText)
{
    // One refused send: the card on the reader, the text, whether Bob is selected, and the one box
    // expected.
    struct Case {
        const char* name;
        const char* card;  // null: no card
        QString text;
        bool select;
        QString box;
    };
    const QString emoji = QStringLiteral("了解\U0001F44D");
    // Apart from the missing card, each case spoils a single condition and meets the others, so
    // the box names exactly that one.
    const std::vector<Case> cases = {
        {"NoCard", nullptr, QStringLiteral("x"), true, kNoCard},
        {"Unregistered", kStranger, QStringLiteral("x"), true, QStringLiteral("ユーザ登録されていません。")},
        {"NoText", kAnn, QString(), true, QStringLiteral("伝言の内容がないです")},
        {"NoRecipient", kAnn, QStringLiteral("x"), false, QStringLiteral("伝言の相手が選択されていません")},
        {"NoCp932Form", kAnn, emoji, true, NoSjisFormText(emoji)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetBoxes();
        if (c.card) {
            LayCard(c.card);
        }
        if (c.select) {
            SelectUsers({1});
        }
        // The text goes in last, right before the press, so no tick can clear it in between, which
        // matters in the round without a card.
        MessageEdit()->setPlainText(c.text);
        Press("sendButton");
        EXPECT_EQ(BoxTexts(), std::vector<QString>{c.box});
        EXPECT_EQ(MessageCount(), "0");
        // Without a card the next tick clears the form anyway, so keeping the text is checked only
        // where a card lies there.
        if (c.card) {
            EXPECT_EQ(MessageEdit()->toPlainText(), c.text);
            // Leaves the reader empty for the next round, as LayCard needs. The rounds also need
            // an empty selection to start from, because SelectUsers toggles.
            TakeCard();
        }
    }
}

TEST_F(SimpleMainTest, AWriteThatFailsIsReportedAndKeepsTheTypedText)
{
    LayCard(kBob);
    SelectUsers({0, 2});
    MessageEdit()->setPlainText(QStringLiteral("大事な伝言"));
    {
        // Another connection holds the write lock longer than the store waits for it.
        CMdbAccess holder(StorePath(), StoreConnectText(kTestPassword));
        ASSERT_TRUE(holder.Begin());
        // Setting order_id to itself changes no value but still takes SQLite's write lock. The 3
        // is the number of users touched, which proves the statement ran and the lock is held.
        ASSERT_EQ(holder.updateMdb("UPDATE user SET order_id = order_id"), 3);
        // Runs on this same thread, so the lock cannot be released while the store waits; the send
        // has to give up and report it.
        Press("sendButton");
        holder.Rollback();
    }
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], QStringLiteral("伝言を登録できませんでした。もう一度「伝言登録」を押してください。"));
    EXPECT_EQ(MessageCount(), "0");
    EXPECT_EQ(MessageEdit()->toPlainText(), QStringLiteral("大事な伝言"));
    // Text and both recipients are still there, so the second press needs no new input.
    EXPECT_EQ(UserList()->selectedItems().size(), 2);

    Press("sendButton");  // the lock is gone: both rows now
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("伝言しました"));
    // Exactly two rows: the failed attempt left none behind to be doubled by the second.
    EXPECT_EQ(MessageCount(), "2");
}

TEST_F(SimpleMainTest, DeletingUsersAsksForEachAndSaysDoneOnlyWhenOneWasDeleted)
{
    LayCard(kAnn);
    // With nobody selected no question is asked, only the reason given.
    Press("deleteUserButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("削除するユーザが選択されていません")});

    // Two selected, both answered No: asked twice, nothing deleted, nothing claimed.
    ResetBoxes();
    SelectUsers({0, 1});
    // One answer for each question, taken in the order asked. Ann's card is on the reader, so her
    // question speaks of deleting herself, while Bob's speaks of another user.
    CMessageBox::QueueAnswer(BoxAnswer::No);
    CMessageBox::QueueAnswer(BoxAnswer::No);
    Press("deleteUserButton");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("[Ann]さん自身を削除してよいですか？"),
                                                QStringLiteral("他のユーザ [Bob]さんを削除してよいですか？")}));
    EXPECT_EQ(UserList()->count(), 3);

    ResetBoxes();
    // A click toggles, so Bob is selected here only if the refused deletion left nothing selected.
    // The list of boxes below, with Bob's question alone, confirms it.
    SelectUsers({1});
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Press("deleteUserButton");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("他のユーザ [Bob]さんを削除してよいですか？"),
                                                QStringLiteral("削除しました")}));
    // The list is already reloaded when the press returns, and Cy has moved up to Bob's row.
    ASSERT_EQ(UserList()->count(), 2);
    EXPECT_EQ(UserList()->item(1)->text(), QStringLiteral("Cy"));
    EXPECT_EQ(QueryValue("SELECT count(*) FROM user WHERE user_id = '?id'", {{"id", kBob}}), "0");
}

TEST_F(SimpleMainTest, AdministratorButtonsCheckTheCardFirst)
{
    // Each button with the template id its press must hand to the opener.
    const std::vector<std::pair<const char*, int>> buttons = {
        {"registUserButton", 129}, {"mailButton", 130}, {"notifyButton", 143}, {"errorButton", 148}};
    for (const auto& [button, templateId] : buttons) {
        SCOPED_TRACE(button);
        ResetBoxes();
        m_opened.clear();
        // Three presses in each round: with no card, with Bob's card and with Ann's. The first two
        // must each give a box and open nothing.
        Press(button);
        LayCard(kBob);
        Press(button);
        EXPECT_EQ(BoxTexts(), (std::vector<QString>{kNoCard, kNotAdmin}));
        EXPECT_TRUE(m_opened.empty());
        // Bob's card has to be taken off first, or LayCard would return before Ann's was noticed
        // and the press could still be judged by Bob's.
        TakeCard();
        LayCard(kAnn);
        Press(button);
        // Exactly one screen is opened, with the main window as its parent.
        EXPECT_EQ(m_opened, (std::vector<std::pair<int, QWidget*>>{{templateId, m_window.get()}}));
        TakeCard();
    }
}

// An administrator check that could not read the store says so and opens nothing; it never says
// "管理者ではありません。" to an administrator.
TEST_F(SimpleMainTest, AdministratorButtonsOverALockedStoreSayToTryLater)
{
    // Ann's card is read before the lock is taken, so only the administrator check made by the
    // press meets the locked store.
    LayCard(kAnn);
    for (const char* button : {"registUserButton", "mailButton", "notifyButton", "errorButton"}) {
        SCOPED_TRACE(button);
        ResetBoxes();
        ExclusiveStoreLock lock(StorePath());
        Press(button);
        // Released before the checks, so a failed one cannot leave the store locked.
        lock.Release();
        ASSERT_EQ(BoxTexts().size(), 1u);
        // Only the advice at the end is compared; the beginning of the text may differ from button
        // to button.
        EXPECT_TRUE(BoxTexts()[0].endsWith(QStringLiteral("しばらくしてからもう一度お試しください。")))
            << BoxTexts()[0].toStdString();
        EXPECT_TRUE(m_opened.empty());
    }
    EXPECT_EQ(UserList()->count(), 3);  // nothing opened, so nothing reloaded under the lock
}

TEST_F(SimpleMainTest, DetailModeNeedsAnAdministratorAndEndsTheWindowWithCardWait)
{
    // Bob is refused without being asked, and the window stays open.
    LayCard(kBob);
    Press("detailButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{kNotAdmin});
    EXPECT_TRUE(m_window->isVisible());

    TakeCard();
    LayCard(kAnn);
    ResetBoxes();
    // Ann is asked, and answering No leaves both the window and the mode that SetUp stored as they
    // were.
    CMessageBox::QueueAnswer(BoxAnswer::No);
    Press("detailButton");
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(SettingNow("kido_mode"), "kanryaku");

    ResetBoxes();
    // Only the question needs a queued answer; the box that confirms the switch takes the
    // automatic one.
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Press("detailButton");
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("詳細版を利用します。よろしいでしょうか？"),
                                                QStringLiteral("詳細版に設定しました。切り替えます。")}));
    EXPECT_EQ(CMessageBox::History().back().caption, QStringLiteral("QRVミルファ"));
    EXPECT_EQ(SettingNow("kido_mode"), "detail");
    EXPECT_FALSE(m_window->isVisible());
    // The window ends with the code for the card wait screen, not the one that ends the program,
    // so the detailed screens can take over.
    EXPECT_EQ(m_window->result(), ScreenCode::CardWait);
}

TEST_F(SimpleMainTest, EndAndEscapeEndTheProgram)
{
    // Each round uses a window of its own beside the fixture's, because either way of ending
    // closes it. No card is laid down, so neither way needs one.
    for (bool escape : {false, true}) {
        auto window = std::make_unique<CSimpleMainDlg>();
        window->show();
        if (escape) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            Child<QPushButton>(window.get(), "endButton")->click();
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), ScreenCode::End);
    }
}

}  // namespace
