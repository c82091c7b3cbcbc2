/*
 * Checks how CMessageBox finds its answer and records it, and how text passes between QString and
 * Shift_JIS bytes. Queued and automatic answers return without a user; with the automatic answer
 * off, a real box opens and blocks, so timers act on it from inside its event loop. The history
 * then tells which captions and answers were recorded.
 */
#include "../UiTestSupport.h"

#include "ui/common/BaseDialog.h"
#include "ui/common/WidgetText.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace {

class MessageBoxTest : public ScreenTest {};

TEST_F(MessageBoxTest, QueuedAnswersComeFirstThenTheAutoAnswer)
{
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    EXPECT_TRUE(CMessageBox::Ask(nullptr, QStringLiteral("削除してよいですか？"), QStringLiteral("受信履歴")));
    // The queue held a single Yes, so this second question falls through to the automatic answer,
    // which counts as a refusal.
    EXPECT_FALSE(CMessageBox::Ask(nullptr, QStringLiteral("もう一度？")));
    ASSERT_EQ(CMessageBox::History().size(), 2u);
    EXPECT_EQ(CMessageBox::History()[0].caption, QStringLiteral("受信履歴"));
    // Asked without a caption, the box takes the program's name.
    EXPECT_EQ(CMessageBox::History()[1].caption, QStringLiteral("QRVミルファ"));
}

// The card was taken away while a question was open: the answer is "No", whatever comes later.
TEST_F(MessageBoxTest, QuestionOpenWhenItsScreenEndsAnswersNo)
{
    // With the automatic answer on, Ask would return at once and no question would be open when
    // the screen ends.
    CMessageBox::SetAutoAnswer(false);
    CBaseDialog screen(131);
    screen.show();
    QTimer::singleShot(50, &screen, [&screen] { screen.done(-1); });
    EXPECT_FALSE(CMessageBox::Ask(&screen, QStringLiteral("削除してよいですか？")));
    ASSERT_EQ(CMessageBox::History().size(), 1u);
    EXPECT_EQ(CMessageBox::History()[0].answer, BoxAnswer::No);
}

// The shown box of a store that cannot be read: "再試行" answers Retry, "終了" and Escape answer No.
TEST_F(MessageBoxTest, RetryEndBoxAnswersByTheButtonPressed)
{
    CMessageBox::SetAutoAnswer(false);
    struct Case {
        const char* press;  // a button's text, or null for Escape
        BoxAnswer expected;
    };
    for (const Case& c : {Case{"再試行", BoxAnswer::Retry}, Case{"終了", BoxAnswer::No}, Case{nullptr, BoxAnswer::No}}) {
        SCOPED_TRACE(c.press ? c.press : "Escape");
        QTimer poll;
        // Show() blocks until the box closes, so this poll, running in the box's event loop, does
        // the pressing. Ticks that come before the box is up do nothing.
        QObject::connect(&poll, &QTimer::timeout, [&poll, &c] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            // Stopped before the press, so a later tick cannot act on a box a second time.
            poll.stop();
            if (c.press == nullptr) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QString::fromUtf8(c.press)) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << c.press;
            // Closes the box even on failure; otherwise Show() would wait for ever and the test
            // would hang instead of failing.
            box->reject();
        });
        poll.start(10);
        EXPECT_EQ(CMessageBox::Show(nullptr, QStringLiteral("読み込めませんでした。"), {}, BoxButtons::RetryEnd),
                  c.expected);
    }
}

TEST(WidgetTextTest, ShiftJisRoundTripAndRefusal)
{
    std::string bytes;
    ASSERT_TRUE(ToSjis(QStringLiteral("伝言①髙"), bytes));  // NEC and IBM rows of code page 932
    // Two bytes for each of the four characters: 93 60, 8C BE, 87 40 and FB FC.
    EXPECT_EQ(bytes, std::string("\x93\x60\x8C\xBE\x87\x40\xFB\xFC"));
    EXPECT_EQ(FromSjis(bytes), QStringLiteral("伝言①髙"));
    bytes = "kept";
    EXPECT_FALSE(ToSjis(QStringLiteral("絵文字😀"), bytes));
    // A refused conversion leaves the output string as it was, so a caller must look at the answer
    // and not at the bytes.
    EXPECT_EQ(bytes, "kept");
    EXPECT_TRUE(NoSjisFormText(QStringLiteral("絵文字😀")).contains(QStringLiteral("😀")));
}

}  // namespace
