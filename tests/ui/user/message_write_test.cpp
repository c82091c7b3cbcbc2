// The message writing screen: the recipient list, the read-notice pair, sending one message to
// several users with one timestamp in one transaction, the refusals, the side windows, and the
// card holder leaving while typing.

#include "ui/user/DetailScreenSupport.h"

#include "mail/MailTestSupport.h"
#include "ui/common/ColorControls.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/WidgetText.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/MessageWriteDlg.h"
#include "ui/user/SentMessagesDlg.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

namespace {

// Serves both as the window title and as the caption of the message boxes.
const QString kCaption = QStringLiteral("伝言作成");
// Year to milliseconds in 17 digits: 2024-03-01 09:30:00.250 gives 20240301, 093000 and 250. It
// must agree with the FixedClock arguments in ShowWriter.
constexpr const char* kSendTime = "20240301093000250";

class WriteTest : public DetailScreenTest {
protected:
    // The clock is replaced before the screen is shown, so rows sent from it carry kSendTime. The
    // caller owns the screen, and resetting the pointer destroys it.
    std::unique_ptr<CMessageWriteDlg> ShowWriter()
    {
        auto screen = std::make_unique<CMessageWriteDlg>(kAnn);
        screen->SetClock(FixedClock(2024, 3, 1, 9, 30, 0, 250));
        screen->show();
        return screen;
    }

    static QPlainTextEdit* Text(QWidget* screen) { return Child<QPlainTextEdit>(screen, "messageEdit"); }
    static QListWidget* List(QWidget* screen) { return Child<QListWidget>(screen, "recipientList"); }
    // The two halves of the pair are different widget classes: this one is read through GetCheck,
    // which gives 0 or 1, the other through isChecked.
    static CColorRadioButton* Notice(QWidget* screen) { return Child<CColorRadioButton>(screen, "readNoticeButton"); }
    static QPushButton* NoNotice(QWidget* screen) { return Child<QPushButton>(screen, "noReadNoticeButton"); }

    // Clicks the list entries with these rows: each click toggles one.
    static void ClickRecipients(QWidget* screen, std::initializer_list<int> rows)
    {
        QListWidget* list = List(screen);
        for (int row : rows) {
            // An item view takes its mouse events on the viewport, and visualItemRect is in
            // viewport coordinates, so the click has to go there and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        }
    }

    // Returns the rows in ascending order whatever order they were clicked in, so results can be
    // compared with a plain vector.
    static std::vector<int> SelectedRows(QWidget* screen)
    {
        std::vector<int> rows;
        for (int row = 0; row < List(screen)->count(); ++row) {
            if (List(screen)->item(row)->isSelected()) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    // Sorted by memora_id, so rows come in the order they were numbered. Only the columns listed
    // are read, which lets a test compare whole rows without knowing the ids.
    RowList Messages()
    {
        return Query("SELECT from_id, to_id, memora_date, memora, ret_send, wrt_send FROM memora ORDER BY memora_id");
    }
};

TEST_F(WriteTest, ListsEveryUserAndStartsWithTheReadNoticeWanted)
{
    auto screen = ShowWriter();
    EXPECT_EQ(screen->windowTitle(), kCaption);
    ASSERT_EQ(List(screen.get())->count(), 3);
    EXPECT_EQ(List(screen.get())->item(0)->text(), QStringLiteral("Ann"));  // the writer too
    EXPECT_EQ(List(screen.get())->item(2)->text(), QStringLiteral("Cy"));
    EXPECT_EQ(Notice(screen.get())->GetCheck(), 1);
    EXPECT_FALSE(NoNotice(screen.get())->isChecked());
    // The colour marks the checked state: the loop below expects the ordinary button colour as
    // soon as the other button is checked.
    EXPECT_EQ(Notice(screen.get())->CurrentBackground(), QColor(192, 192, 255));

    // The pair works as radio buttons: a click checks the one clicked, even when it already is.
    for (int round = 0; round < 2; ++round) {
        // The second round clicks a button that is already checked. A plain toggle would uncheck
        // it then, and leave neither of the two chosen.
        QTest::mouseClick(NoNotice(screen.get()), Qt::LeftButton);
        EXPECT_TRUE(NoNotice(screen.get())->isChecked());
        EXPECT_EQ(Notice(screen.get())->GetCheck(), 0);
        EXPECT_EQ(Notice(screen.get())->CurrentBackground(), screen->palette().color(QPalette::Button));
    }
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(Notice(screen.get()), Qt::LeftButton);
        EXPECT_EQ(Notice(screen.get())->GetCheck(), 1);
        EXPECT_FALSE(NoNotice(screen.get())->isChecked());
    }
}

TEST_F(WriteTest, SendsOneRowPerRecipientWithOneTimestampThenStartsAfresh)
{
    auto screen = ShowWriter();
    // The Return key below has to reach the edit box as typing, so the box gets the focus first.
    Text(screen.get())->setFocus();
    Text(screen.get())->insertPlainText(QStringLiteral("会議は10時から"));  // as an input method commits it
    QTest::keyClick(Text(screen.get()), Qt::Key_Return);  // a new line, not the end of the screen
    Text(screen.get())->insertPlainText(QStringLiteral("資料を"));
    ClickRecipients(screen.get(), {1, 2, 0, 0});  // Bob, Cy, Ann and Ann again: Bob and Cy
    QTest::mouseClick(NoNotice(screen.get()), Qt::LeftButton);
    ClickButton(screen.get(), "sendButton");

    // A successful send does not end the screen; it stays open for the next message.
    ASSERT_TRUE(screen->isVisible());
    // The edit box holds a bare line feed; the stored text is Shift_JIS with CRLF.
    const std::string text = Sjis(u8"会議は10時から\r\n資料を");
    // Ann's two clicks cancel out, so she gets no row. ret_send is "0" because the no-notice
    // button was clicked, and both rows start with wrt_send "1".
    EXPECT_EQ(Messages(), (RowList{{{"from_id", kAnn}, {"to_id", kBob}, {"memora_date", kSendTime}, {"memora", text},
                                    {"ret_send", "0"}, {"wrt_send", "1"}},
                                   {{"from_id", kAnn}, {"to_id", kCy}, {"memora_date", kSendTime}, {"memora", text},
                                    {"ret_send", "0"}, {"wrt_send", "1"}}}));
    // One box for the whole send, not one for each recipient.
    ASSERT_EQ(CMessageBox::History().size(), 1U);
    EXPECT_EQ(CMessageBox::History()[0].text, QStringLiteral("伝言しました"));
    EXPECT_EQ(CMessageBox::History()[0].caption, kCaption);
    // After a send the form is back in its opening state: no text, read notice wanted, nobody
    // selected.
    EXPECT_EQ(Text(screen.get())->toPlainText(), QString());
    EXPECT_EQ(Notice(screen.get())->GetCheck(), 1);
    EXPECT_FALSE(NoNotice(screen.get())->isChecked());
    EXPECT_TRUE(SelectedRows(screen.get()).empty());

    // With the read notice wanted, and a text of line breaks only.
    Text(screen.get())->setPlainText(QStringLiteral("\n\n"));
    // Clicks toggle, so this selects Ann alone only because the send above cleared the selection.
    ClickRecipients(screen.get(), {0});
    ClickButton(screen.get(), "sendButton");
    const RowList rows = Messages();
    ASSERT_EQ(rows.size(), 3U);
    // Two line feeds become two CRLF pairs. A text of line breaks alone counts as content and is
    // not refused as empty.
    EXPECT_EQ(FieldValue(rows[2], "memora"), "\r\n\r\n");
    EXPECT_EQ(FieldValue(rows[2], "ret_send"), "1");
    EXPECT_EQ(FieldValue(rows[2], "to_id"), kAnn);
}

TEST_F(WriteTest, RefusesWhatCannotBeSentAndKeepsWhatWasTyped)
{
    auto screen = ShowWriter();
    // Each of the three attempts lacks one thing only, so each box can be tied to its cause: first
    // a recipient without text, then text without a recipient, then both with a character that
    // cannot be stored.
    ClickRecipients(screen.get(), {1});
    ClickButton(screen.get(), "sendButton");  // no text
    List(screen.get())->clearSelection();
    Text(screen.get())->setPlainText(QStringLiteral("text"));
    ClickButton(screen.get(), "sendButton");  // nobody chosen
    ClickRecipients(screen.get(), {1});
    // U+1F600 has no Shift_JIS form. The box is expected to be built from the text by
    // NoSjisFormText, and the text must remain in the edit box unchanged.
    const QString emoji = QStringLiteral("了解\U0001F600");
    Text(screen.get())->setPlainText(emoji);
    ClickButton(screen.get(), "sendButton");  // no Shift_JIS form
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("伝言の内容がないです"),
                                                QStringLiteral("伝言の相手が選択されていません"), NoSjisFormText(emoji)}));
    EXPECT_EQ(CMessageBox::History()[1].caption, kCaption);
    EXPECT_EQ(Text(screen.get())->toPlainText(), emoji);
    EXPECT_TRUE(Messages().empty());

    // A store that refuses the write: reported, nothing stored, the typing and choices kept.
    RefuseMessageWrites();
    Text(screen.get())->setPlainText(QStringLiteral("kept"));
    // Bob is still selected from the refused attempt, so this click adds Cy and makes the
    // selection rows 1 and 2, as checked below.
    ClickRecipients(screen.get(), {2});
    QTest::mouseClick(NoNotice(screen.get()), Qt::LeftButton);
    ClickButton(screen.get(), "sendButton");
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("伝言を送れませんでした。もう一度「伝言を送る」を押してください。"));
    EXPECT_EQ(Text(screen.get())->toPlainText(), QStringLiteral("kept"));
    EXPECT_EQ(SelectedRows(screen.get()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(NoNotice(screen.get())->isChecked());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(WriteTest, OneTransactionForAllRecipients)
{
    // The third row fails: none of the three is stored.
    CMdbAccess db(StorePath(), StoreConnectText(Password()));
    // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the transaction and its
    // earlier rows in place. Ann's and Bob's rows therefore disappear only if the sender rolls
    // back; with a commit for each row, two would remain.
    ASSERT_GE(db.updateMdb("CREATE TRIGGER refuse_cy BEFORE INSERT ON memora WHEN NEW.to_id = '" + std::string(kCy) +
                           "' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              0);
    auto screen = ShowWriter();
    Text(screen.get())->setPlainText(QStringLiteral("all or none"));
    ClickRecipients(screen.get(), {0, 1, 2});
    ClickButton(screen.get(), "sendButton");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("伝言を送れませんでした。もう一度「伝言を送る」を押してください。")}));
}

TEST_F(WriteTest, SideWindowsOpenOnceShowAgainAndGoWithTheScreen)
{
    // Gives the received window something to show, so that its text can be compared after it is
    // opened again.
    AddMessage(kBob, kAnn, "20240301080000000", "to Ann");
    auto screen = ShowWriter();
    ClickButton(screen.get(), "readButton");
    // A QPointer turns null when its object is destroyed. That is how the end of this test sees
    // that the side windows went with the screen, without touching a dangling pointer.
    QPointer<CMessageCheckDlg> received = screen->ReceivedWindow();
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->isVisible());
    EXPECT_TRUE(received->IsModeless());
    // Kept for the second opening: hiding the window and showing it again must leave the same text
    // in it.
    const QString shown = Child<QPlainTextEdit>(received.data(), "newBox")->toPlainText();
    EXPECT_NE(shown, QString());

    ClickButton(received.data(), "endButton");
    EXPECT_FALSE(received->isVisible());
    ClickButton(screen.get(), "readButton");
    EXPECT_EQ(screen->ReceivedWindow(), received.data());  // the same window, shown again
    EXPECT_TRUE(received->isVisible());
    EXPECT_EQ(Child<QPlainTextEdit>(received.data(), "newBox")->toPlainText(), shown);

    ClickButton(screen.get(), "checkButton");
    QPointer<CSentMessagesDlg> written = screen->WrittenWindow();
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->isVisible());
    // The written window has a read button of its own, which must stay hidden when the window is
    // opened from here.
    EXPECT_FALSE(Child<QPushButton>(written.data(), "readButton")->isVisible());

    screen.reset();
    EXPECT_FALSE(received);
    EXPECT_FALSE(written);
}

TEST_F(WriteTest, CardTakenAwayWhileTypingEndsTheScreenWithNothingSent)
{
    for (const TurnEnd how : {TurnEnd::CardTakenAway, TurnEnd::AnotherCard}) {
        SCOPED_TRACE(TurnEndName(how));
        // The round before left the reader empty or with another card on it, so Ann's card is laid
        // down anew before the screen opens.
        PutCard(kAnn);
        auto screen = ShowWriter();
        // Opened so that the end of the turn has a side window to close as well as the screen
        // itself.
        ClickButton(screen.get(), "readButton");
        QPointer<CMessageCheckDlg> received = screen->ReceivedWindow();
        Text(screen.get())->setPlainText(QStringLiteral("half-way"));
        ClickRecipients(screen.get(), {1});
        EndTurn(how);
        // The screen notices the change of card from its event loop, so the test keeps that loop
        // running and polls for up to 2 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isVisible(), 2000);
        EXPECT_EQ(screen->result(), ScreenCode::CardWait);
        QTRY_VERIFY_WITH_TIMEOUT(!received->isVisible(), 2000);
        // The text and the chosen recipient were complete enough to send, so an empty table shows
        // that leaving does not send them.
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(WriteTest, EndAndBackButtons)
{
    // Each button gets a fresh screen, since a press ends the screen with its result code.
    for (const auto& [button, code] : {std::pair{"endButton", ScreenCode::CardWait}, std::pair{"backButton", ScreenCode::Top}}) {
        auto screen = ShowWriter();
        ClickButton(screen.get(), button);
        EXPECT_EQ(screen->result(), code) << button;
    }
    auto screen = ShowWriter();
    // Escape counts as going back, with the same result as the back button, and not as ending the
    // turn.
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    EXPECT_EQ(screen->result(), ScreenCode::Top);
}

}  // namespace
