// The received and written message screens: the entry format, the three boxes with the strict,
// calendar-exact 24-hour cut-off, marking read on opening, deleting one side, the codes of the
// buttons, and the modeless windows beside the writing screen.

#include "ui/user/DetailScreenSupport.h"

#include "ui/common/ScreenCodes.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/SentMessagesDlg.h"

#include <QPlainTextEdit>

#include <memory>

namespace {

// Checks the received and written message screens by comparing whole box texts and then the rows
// behind them. A test adds messages to the store, opens a screen as kAnn under a fixed clock, and
// clicks its buttons; answers to message boxes are queued beforehand, because the click does not
// return until they are given. Opening the received messages changes the store, so what a later
// screen shows depends on which screens were opened before it.
const QString kRule = QString(42, u'-');

// One entry as a box shows it (one line end per line).
QString Entry(const QString& when, const QString& who, const QString& text)
{
    return when + who + u'\n' + text + u'\n' + kRule + u'\n';
}

class HistoryTest : public DetailScreenTest {
protected:
    // The clock must be set before show(), since opening the screen sorts the messages by it and
    // uses it as the time of reading.
    template <class Screen>
    std::unique_ptr<Screen> ShowScreen(LocalClock clock = FixedClock(2024, 3, 1, 12, 0))
    {
        auto screen = std::make_unique<Screen>(kAnn);
        screen->SetClock(std::move(clock));
        screen->show();
        return screen;
    }

    // toPlainText() separates lines with a bare "\n", so a text stored with "\r\n" is expected
    // here with "\n".
    static QString Box(QWidget* screen, const char* name) { return Child<QPlainTextEdit>(screen, name)->toPlainText(); }

    // Each button ends a new screen with its code.
    template <class Screen>
    void ExpectCodes(std::initializer_list<std::pair<const char*, int>> cases)
    {
        for (const auto& [button, code] : cases) {
            // A click ends the screen, so each button needs one of its own.
            auto screen = ShowScreen<Screen>();
            ClickButton(screen.get(), button);
            EXPECT_FALSE(screen->isVisible()) << button;
            EXPECT_EQ(screen->result(), code) << button;
        }
    }

    std::string ReadDate(const std::string& id)
    {
        // ifnull makes a row without a date answer "NULL", which cannot be mistaken for an empty
        // date.
        return QueryValue("SELECT ifnull(ret_read_date, 'NULL') FROM memora WHERE memora_id = ?id", {{"id", id}});
    }
};

TEST_F(HistoryTest, ReceivedBoxesSplitNewRecentAndReadNewestFirst)
{
    // The clock says 2024-03-01 12:00:00.000: the cut-off is 2024-02-29 12:00:00.000 (a leap day).
    const std::string exactlyADay = AddMessage(kBob, kAnn, "20240229120000000", "a day ago");
    // One millisecond after the cut-off: this one is recent although already read, while the
    // message exactly on the cut-off is not. Together they fix the comparison as strictly later.
    AddMessage(kCy, kAnn, "20240229120000001", "just inside", true);
    const std::string fresh = AddMessage(kCy, kAnn, "20240301090503120", "new\r\nsecond line");
    AddMessage(kBob, kAnn, "20080716090503120", "long ago", true);
    // This message and the next concern kAnn as writer or not at all, and must appear in none of
    // her three boxes.
    AddMessage(kAnn, kBob, "20240301100000000", "to Bob");
    const std::string someoneElses = AddMessage(kCy, kBob, "20240301100000000", "for Bob");

    auto screen = ShowScreen<CMessageCheckDlg>();
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("伝言確認"));
    // Spelled out once by hand to check Entry() itself; the other expected texts rely on it.
    const QString freshEntry = QStringLiteral("2024年03月01日 09時05分 [Cy] さんからの伝言\nnew\nsecond line\n") + kRule + u'\n';
    EXPECT_EQ(Entry(QStringLiteral("2024年03月01日 09時05分 "), QStringLiteral("[Cy] さんからの伝言"),
                    QStringLiteral("new\nsecond line")),
              freshEntry);
    const QString dayAgoEntry =
        Entry(QStringLiteral("2024年02月29日 12時00分 "), QStringLiteral("[Bob] さんからの伝言"), QStringLiteral("a day ago"));
    // Seconds are not shown, so this entry and the one a day old carry the same time and differ in
    // the box only by sender and text.
    const QString insideEntry =
        Entry(QStringLiteral("2024年02月29日 12時00分 "), QStringLiteral("[Cy] さんからの伝言"), QStringLiteral("just inside"));
    const QString oldEntry =
        Entry(QStringLiteral("2008年07月16日 09時05分 "), QStringLiteral("[Bob] さんからの伝言"), QStringLiteral("long ago"));
    // New goes by the missing read date whatever the age, recent by the age whether read or not,
    // and read by the read date. The fresh message is thus in two boxes, and the one a day old
    // only among the new.
    EXPECT_EQ(Box(screen.get(), "newBox"), freshEntry + dayAgoEntry);
    EXPECT_EQ(Box(screen.get(), "recentBox"), freshEntry + insideEntry);
    EXPECT_EQ(Box(screen.get(), "readBox"), insideEntry + oldEntry);

    // Opening marked the new ones read, with the time of opening; Bob's message stays unread.
    EXPECT_EQ(ReadDate(fresh), "20240301120000000");
    EXPECT_EQ(ReadDate(exactlyADay), "20240301120000000");
    EXPECT_EQ(ReadDate(someoneElses), "NULL");

    // The second opening: nothing new, the former new ones among the read.
    auto again = ShowScreen<CMessageCheckDlg>();
    EXPECT_EQ(Box(again.get(), "newBox"), QString());
    // The recent box goes by age alone, so having been read changes nothing in it; the day-old
    // message has moved from the new box to the read one.
    EXPECT_EQ(Box(again.get(), "recentBox"), freshEntry + insideEntry);
    EXPECT_EQ(Box(again.get(), "readBox"), freshEntry + insideEntry + dayAgoEntry + oldEntry);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(HistoryTest, WrittenBoxListsWhatTheHolderWroteWithTheRecipient)
{
    AddMessage(kAnn, kBob, "20240301100000000", "to Bob");
    AddMessage(kAnn, kCy, "20240301110000000", "to Cy");
    AddMessage(kBob, kAnn, "20240301120000000", "from Bob");
    auto screen = ShowScreen<CSentMessagesDlg>();
    EXPECT_EQ(Box(screen.get(), "writtenBox"),
              Entry(QStringLiteral("2024年03月01日 11時00分 "), QStringLiteral("[Cy] さんへの伝言"), QStringLiteral("to Cy")) +
                  Entry(QStringLiteral("2024年03月01日 10時00分 "), QStringLiteral("[Bob] さんへの伝言"),
                        QStringLiteral("to Bob")));
    // Looking at what one has written is not reading: unlike the received screen, this one leaves
    // every row unread.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE ret_read_date IS NOT NULL"), "0");

    // Built directly, because ShowScreen() opens screens for kAnn only. Cy has written nothing,
    // and the box stays empty without any notice in it.
    auto empty = std::make_unique<CSentMessagesDlg>(kCy);
    empty->show();
    EXPECT_EQ(Box(empty.get(), "writtenBox"), QString());
}

TEST_F(HistoryTest, DeletingOneSideLeavesTheOtherUntilBothDeleted)
{
    const std::string toAnn = AddMessage(kBob, kAnn, "20240301100000000", "to Ann");
    auto received = ShowScreen<CMessageCheckDlg>();

    // "No" leaves everything.
    CMessageBox::QueueAnswer(BoxAnswer::No);
    ClickButton(received.get(), "deleteButton");
    EXPECT_NE(Box(received.get(), "newBox"), QString());
    EXPECT_EQ(QueryValue("SELECT ifnull(to_del_flg, '-') FROM memora"), "-");

    // A message that arrives after the boxes were filled is not deleted unseen.
    const std::string arrivedLater = AddMessage(kCy, kAnn, "20240301110000000", "later");
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    ClickButton(received.get(), "deleteButton");
    for (const char* box : {"newBox", "recentBox", "readBox"}) {
        EXPECT_EQ(Box(received.get(), box), QString()) << box;
    }
    // The first entry is the question answered with No, the second the one answered with Yes, the
    // third the report; a No brings no report.
    ASSERT_EQ(CMessageBox::History().size(), 3U);
    EXPECT_EQ(CMessageBox::History()[1].text, QStringLiteral("受信履歴を削除してよいですか？"));
    EXPECT_EQ(CMessageBox::History()[1].caption, QStringLiteral("受信履歴"));
    EXPECT_EQ(CMessageBox::History()[1].buttons, BoxButtons::YesNo);
    EXPECT_EQ(CMessageBox::History()[2].text, QStringLiteral("受信履歴を削除しました"));
    EXPECT_EQ(CMessageBox::History()[2].caption, QStringLiteral("受信履歴"));
    RowList rows;
    ASSERT_EQ(m_store->getRecvRireki(kAnn, rows), 0);
    ASSERT_EQ(rows.size(), 1U);
    // Only the later message is left on Ann's side, so the deletion took the rows the boxes had
    // shown and not everything addressed to her.
    EXPECT_EQ(FieldValue(rows[0], "memora_id"), arrivedLater);

    // The writer still sees it until he deletes his side; then the row is gone.
    auto written = std::make_unique<CSentMessagesDlg>(kBob);
    // Bob's card must lie on the reader, because a modal screen ends when its holder's card is not
    // the one there.
    PutCard(kBob);
    written->show();
    EXPECT_NE(Box(written.get(), "writtenBox"), QString());
    // Empties the history so that the comparison below sees just this deletion's question and
    // report; the answers are set up again after it.
    CMessageBox::ResetForTest();
    CMessageBox::SetAutoAnswer(true);
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    ClickButton(written.get(), "deleteButton");
    EXPECT_EQ(Box(written.get(), "writtenBox"), QString());
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("送信履歴を削除してよいですか？"),
                                                QStringLiteral("送信履歴を削除しました")}));
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE memora_id = ?id", {{"id", toAnn}}), "0");
}

TEST_F(HistoryTest, FailedWritesAreReportedNotPassedOffAsDone)
{
    AddMessage(kBob, kAnn, "20240301100000000", "to Ann");
    AddMessage(kAnn, kBob, "20240301100000000", "to Bob");
    // Both messages are stored before this, so the refusal meets only what the screens try to
    // write.
    RefuseMessageWrites();

    auto received = ShowScreen<CMessageCheckDlg>();
    // The report need not be there yet when show() returns, so it is waited for.
    QTRY_COMPARE(BoxTexts().size(), 1U);
    EXPECT_EQ(BoxTexts()[0], QStringLiteral("新着伝言を既読にできませんでした。次に開いたときも新着として表示されます。"));
    EXPECT_NE(Box(received.get(), "newBox"), QString());  // shown all the same

    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    ClickButton(received.get(), "deleteButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("受信履歴を削除できませんでした。もう一度お試しください。"));
    // The box keeps its text when the store refuses the deletion; emptying it would show as gone
    // what is still stored.
    EXPECT_NE(Box(received.get(), "newBox"), QString());

    auto written = ShowScreen<CSentMessagesDlg>();
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    ClickButton(written.get(), "deleteButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("送信履歴を削除できませんでした。もう一度お試しください。"));
    EXPECT_NE(Box(written.get(), "writtenBox"), QString());
    // Both rows count only if no read date and no deletion mark on either side got through.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM memora WHERE ret_read_date IS NULL AND to_del_flg IS NULL "
                         "AND from_del_flg IS NULL"),
              "2");
}

TEST_F(HistoryTest, ButtonsEndTheModalScreensWithTheirCodes)
{
    ExpectCodes<CMessageCheckDlg>({{"writeButton", ScreenCode::MessageWrite},
                                   {"checkButton", ScreenCode::SentMessages},
                                   {"endButton", ScreenCode::CardWait},
                                   {"backButton", ScreenCode::Top}});
    ExpectCodes<CSentMessagesDlg>({{"writeButton", ScreenCode::MessageWrite},
                                   {"readButton", ScreenCode::MessageCheck},
                                   {"endButton", ScreenCode::CardWait},
                                   {"backButton", ScreenCode::Top}});
    auto escaped = ShowScreen<CMessageCheckDlg>();
    // Escape gives the same code as the back button instead of the result a dialog has when it is
    // rejected.
    QTest::keyClick(escaped.get(), Qt::Key_Escape);
    EXPECT_EQ(escaped->result(), ScreenCode::Top);
}

TEST_F(HistoryTest, TheModalScreenEndsWhenTheCardGoesOrAnotherIsLaid)
{
    for (const TurnEnd how : {TurnEnd::CardTakenAway, TurnEnd::AnotherCard}) {
        SCOPED_TRACE(TurnEndName(how));
        // The previous round ended with the card gone or exchanged, so the holder's card is laid
        // anew before the next screen opens.
        PutCard(kAnn);
        auto screen = ShowScreen<CSentMessagesDlg>();
        EndTurn(how);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isVisible(), 2000);
        EXPECT_EQ(screen->result(), ScreenCode::CardWait);
    }
}

TEST_F(HistoryTest, ModelessWindowsHideTheirWayOnButtonsAndOnlyHideWhenEnded)
{
    AddMessage(kBob, kAnn, "20240301100000000", "to Ann");
    // Declared before both windows that are given its address, so it is destroyed after them.
    QWidget writingScreen;
    auto received = std::make_unique<CMessageCheckDlg>(kAnn);
    ASSERT_TRUE(received->CreateModeless(&writingScreen));
    EXPECT_TRUE(received->IsModeless());
    EXPECT_TRUE(received->isVisible());
    EXPECT_FALSE(Child<QPushButton>(received.get(), "writeButton")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(received.get(), "checkButton")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(received.get(), "deleteButton")->isVisible());
    auto written = std::make_unique<CSentMessagesDlg>(kAnn);
    ASSERT_TRUE(written->CreateModeless(&writingScreen));
    EXPECT_FALSE(Child<QPushButton>(written.get(), "writeButton")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(written.get(), "readButton")->isVisible());

    // "end" hides; shown again, the window keeps what it showed (the message is read by now).
    const QString shown = Box(received.get(), "newBox");
    ClickButton(received.get(), "endButton");
    EXPECT_FALSE(received->isVisible());
    // Showing the window again must not fill the boxes anew: the message has been read since, and
    // a fresh reading would leave the new box empty.
    received->show();
    EXPECT_EQ(Box(received.get(), "newBox"), shown);
    EXPECT_NE(shown, QString());

    // One removal has to hide both windows, although neither is the screen that holds the turn.
    RemoveCard();
    QTRY_VERIFY_WITH_TIMEOUT(!received->isVisible() && !written->isVisible(), 2000);
}

}  // namespace
