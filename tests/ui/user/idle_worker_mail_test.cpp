// The idle screens with their mail workers end to end: the simple main window writes through a
// real store, its workers mail the notices through a real SMTP server (Exim) and poll a real POP3
// mailbox (Dovecot); Python's email package reads what arrived. Closing a screen in the middle of a
// delivery that never ends returns at once.

#include "mail/MailTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/user/IdleScreenSupport.h"

#include "mail/MailWorkers.h"
#include "peers/Pop3Server.h"
#include "peers/ScriptedServer.h"
#include "peers/SmtpServer.h"
#include "protocols/HeaderWords.h"
#include "protocols/JapaneseCodes.h"
#include "ui/common/WidgetText.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/SimpleMainDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Drives the idle screens and their mail workers against real mail servers and follows one message
// through its life: it is written in the window, mailed to the reader's phone, answered through
// the mailbox, and reported back to the writer. The tests watch two outer ends, the mails the SMTP
// server took and the columns of the message's row, and poll both while the event loop runs. The
// last test puts a silent server in place of the SMTP server to catch a screen in the middle of a
// delivery.
constexpr const char* kWriter = "0000000000000001";
constexpr const char* kReader = "0000000000000002";
constexpr const char* kReaderPhone = "reader@phone.test";
constexpr const char* kWriterPhone = "writer@phone.test";
// The mailbox is polled every minute in the field; here often enough for a test.
constexpr std::uint32_t kTestPollMs = 300;

// Notes when a widget is shown and hidden.
class VisibilityRecorder : public QObject {
public:
    explicit VisibilityRecorder(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QEvent::Type> events;

protected:
    // The filter only looks on: returning false lets the event go on to the widget, which would
    // otherwise not react to being shown or hidden.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            events.push_back(event->type());
        }
        return false;
    }
};

class IdleWorkerMailTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Both servers must be running before the settings are stored, because those carry the
        // port that m_pop has by then.
        ASSERT_TRUE(m_smtp.Start()) << m_smtp.GetError();
        ASSERT_TRUE(m_pop.Start()) << m_pop.GetError();
        m_store->setDefault(SenderSettings(m_smtp, {{"mail_subject", Sjis(u8"伝言が読まれました")},
                                                    {"mail_subject2", Sjis(u8"伝言が届きました")},
                                                    {"mail_ext_kidoku", Sjis(u8"既読")},
                                                    {"mail_ext_create", Sjis(u8"作成")},
                                                    {"mail_sep_extra", Sjis(u8"：")},
                                                    {"mail_pop_ip", "127.0.0.1"},
                                                    {"mail_pop_port", std::to_string(m_pop.GetPort())},
                                                    {"mail_pop_acount", "board"},
                                                    {"mail_pop_password", "secret"}}));
        m_store->saveUser(kWriter, Sjis(u8"書き手"), kWriterPhone, 1);
        m_store->saveUser(kReader, Sjis(u8"受け手"), kReaderPhone, 2);
    }

    std::unique_ptr<CSimpleMainDlg> ShowSimpleWindow()
    {
        auto window = std::make_unique<CSimpleMainDlg>();
        // The short period is set before the window is shown, so the test does not first have to
        // sit out the ordinary one.
        window->MailWorkers().Receiver().SetPeriod(kTestPollMs);
        window->show();
        return window;
    }

    // The writer lays the card, writes `text` to the reader with a read notice wanted, and takes
    // the card away; answers the new row's memora_id.
    std::string Send(CSimpleMainDlg& window, const QString& text)
    {
        auto* received = Child<QPlainTextEdit>(&window, "receivedEdit");
        PutCard(kWriter);
        // QTRY_COMPARE leaves its function with a plain return on failure, which does not compile
        // in a function that returns a string; the lambda gives it a void one. After a failure
        // Send therefore still goes on.
        [&] { QTRY_COMPARE(received->toPlainText(), QStringLiteral("伝言はありません。")); }();
        QListWidget* list = Child<QListWidget>(&window, "userList");
        // Row 1 is the second user, kReader, who was saved with order number 2; row 0 is the
        // writer.
        list->item(1)->setSelected(true);
        Child<QPlainTextEdit>(&window, "messageEdit")->setPlainText(text);
        Child<QCheckBox>(&window, "readNoticeCheck")->setChecked(true);
        Child<QPushButton>(&window, "sendButton")->click();
        EXPECT_EQ(BoxTexts().back(), QStringLiteral("伝言しました"));
        RemoveCard();
        // Ids grow with each row, so the largest one belongs to the message just sent; this holds
        // as long as nothing else adds messages meanwhile.
        return QueryValue("SELECT max(memora_id) FROM memora");
    }

    // Collects the mails whose only recipient is `address`, waiting until there are at least
    // `count`. When the time runs out it answers what it has, possibly fewer, so callers must
    // check the size before they index.
    std::vector<ReceivedMail> MailsTo(const std::string& address, std::size_t count)
    {
        std::vector<ReceivedMail> found;
        RunUntil([&] {
            // Each round reads the server's whole list again; without clearing, a mail seen twice
            // would count as two.
            found.clear();
            for (const auto& mail : m_smtp.GetMails()) {
                if (mail.recipients == std::vector<std::string>{address}) {
                    found.push_back(mail);
                }
            }
            return found.size() >= count;
        });
        return found;
    }

    // Serves the window (and so its workers) until done() or a limit long enough for a loaded machine.
    static bool RunUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            // The wait runs the event loop; a plain sleep would hold up whatever the window's
            // thread has to handle, and the condition might never come true.
            QTest::qWait(20);
        }
        return true;
    }

    // The text between the notice's two rules, with the line folds of the wire taken out.
    static std::string NoticeText(const std::string& body)
    {
        // The line end before the second rule belongs to the rule, not to the text. For
        // "==========\r\nabc\r\n==========\r\n" the first rule is at 0 and 12 long, the end is
        // found at 15, and the result is the 3 characters from 12 on, "abc". A body without both
        // rules gives a text that no comparison will match and that shows the body in the failure.
        const std::string rule = "==========\r\n";
        const auto begin = body.find(rule);
        const auto end = body.find("\r\n" + rule, begin + rule.size());
        if (begin == std::string::npos || end == std::string::npos) {
            return "<no message text in: " + body + ">";
        }
        return body.substr(begin + rule.size(), end - begin - rule.size());
    }

    static std::string Unfolded(std::string text)
    {
        // The search goes on at the place of the erased pair, where the following text has moved:
        // "ab\r\ncd\r\n" loses the pair at 2, then the one at 4, and gives "abcd". Every line end
        // goes, so this suits only a text that had none of its own.
        for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
            text.erase(at, 2);
        }
        return text;
    }

    // A phone's answer to a new-message notice with its ready-made read subject.
    void ReplyRead(const std::string& memoraId)
    {
        // The word before the bracket is the one stored as mail_ext_kidoku in SetUp, and the
        // bracket carries the row's id; the two must stay in step with the settings and with the
        // notice. The mail's body is empty, so the subject alone carries the answer.
        const std::string subject = EncodeHeaderWord(CStr((Sjis(u8"既読") + "[MEMORA-ID#" + memoraId + "]").c_str())).GetText();
        ASSERT_TRUE(m_pop.AddMail(std::string("From: ") + kReaderPhone + "\r\nTo: board@memora.test\r\nSubject: " + subject +
                                  "\r\nDate: Wed, 16 Jul 2008 18:09:00 +0900\r\nMessage-ID: <r" + memoraId +
                                  "@phone.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                                  "Content-Transfer-Encoding: 7bit\r\n\r\n"));
    }

    std::string Column(const std::string& memoraId, const char* column)
    {
        // Only values can be bound as parameters, so the column name goes into the statement's
        // text; callers pass literals. The id is bound.
        return QueryValue(std::string("SELECT ") + column + " FROM memora WHERE memora_id = ?id", {{"id", memoraId}});
    }

    CSmtpServer m_smtp;
    CPop3Server m_pop;
};

TEST_F(IdleWorkerMailTest, AMessageWrittenInTheSimpleWindowIsNoticedReadByPhoneAndTheWriterTold)
{
    auto window = ShowSimpleWindow();
    // The recorders are attached after the window is shown and before anything is sent, so they
    // miss the window's own appearing but catch the first delivery's.
    VisibilityRecorder label(Child<QLabel>(window.get(), "statusLabel"));
    VisibilityRecorder bar(Child<QProgressBar>(window.get(), "progressBar"));
    const QString text = QStringLiteral("明日の会議は10時からです。\n資料をお願いします。");
    const std::string id = Send(*window, text);

    const auto notices = MailsTo(kReaderPhone, 1);
    ASSERT_EQ(notices.size(), 1u);
    const DecodedMail notice = DecodeWithPython(notices[0].data);
    ASSERT_TRUE(notice.ok) << notice.error;
    EXPECT_EQ(notice.subject, Utf8(u8"伝言が届きました"));
    EXPECT_EQ(notice.to, Utf8(u8"受け手 <reader@phone.test>"));
    EXPECT_EQ(NoticeText(notice.body), Utf8(u8"明日の会議は10時からです。\r\n資料をお願いします。"));
    EXPECT_NE(notice.body.find("[MEMORA-ID#" + id + "]"), std::string::npos);
    // The server can hold the mail before the worker has noted the delivery in the row, so the
    // row's state is waited for rather than read once.
    ASSERT_TRUE(RunUntil([&] { return Column(id, "wrt_send") == "2"; }));

    ReplyRead(id);
    // The date is filled once the worker has fetched the phone's answer from the mailbox; the
    // notice to the writer follows from it.
    ASSERT_TRUE(RunUntil([&] { return !Column(id, "ret_read_date").empty(); }));
    const auto readNotices = MailsTo(kWriterPhone, 1);
    ASSERT_EQ(readNotices.size(), 1u);
    const DecodedMail readNotice = DecodeWithPython(readNotices[0].data);
    ASSERT_TRUE(readNotice.ok) << readNotice.error;
    EXPECT_EQ(readNotice.subject, Utf8(u8"伝言が読まれました"));
    EXPECT_NE(readNotice.body.find(Utf8(u8"[ 受け手 ]さんは、下記の伝言を読みました。")), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return Column(id, "ret_send") == "2"; }));

    // Each delivery showed the progress and hid it again.
    ASSERT_TRUE(RunUntil([&] { return !Child<QLabel>(window.get(), "statusLabel")->isVisible(); }));
    // How many events come in between is left open, since that depends on how the deliveries fall;
    // only the first, the last and a minimum of one pair are fixed.
    for (const auto* recorder : {&label, &bar}) {
        ASSERT_GE(recorder->events.size(), 2u);
        EXPECT_EQ(recorder->events.front(), QEvent::Show);
        EXPECT_EQ(recorder->events.back(), QEvent::Hide);
    }
    EXPECT_FALSE(Child<QProgressBar>(window.get(), "progressBar")->isVisible());
}

TEST_F(IdleWorkerMailTest, ATenThousandCharacterLineIsStoredMailedAndReadBack)
{
    QString text;
    // The phrase has 18 characters, so the loop ends after 556 rounds with 10,008 and the cut
    // takes 8 off. The text then ends in the middle of the phrase, on a kana and not on the blank,
    // so no trailing blank can get lost on the way.
    while (text.size() < 10'000) {
        text += QStringLiteral("長い伝言のテストです。abc123 ");
    }
    text.truncate(10'000);
    auto window = ShowSimpleWindow();
    const std::string id = Send(*window, text);
    std::string stored;
    ASSERT_TRUE(ToSjis(text, stored));
    // Compared as Shift_JIS bytes, the form in which the store holds the text, so a cut or a
    // changed character would show before any mail is looked at.
    EXPECT_EQ(Column(id, "memora"), stored);

    const auto notices = MailsTo(kReaderPhone, 1);
    ASSERT_EQ(notices.size(), 1u);
    const DecodedMail notice = DecodeWithPython(notices[0].data);
    ASSERT_TRUE(notice.ok) << notice.error;
    EXPECT_EQ(Unfolded(NoticeText(notice.body)), text.toStdString());
    // Walks the raw mail from line end to line end: in "ab\r\ncd\r\n" the first line runs from 0
    // to 2 and the next starts at 4. `start` must be moved before `end` is searched from it. The
    // length leaves out the two bytes of the line end, as the limit of 998 does.
    for (auto start = std::string::size_type{0}, end = notices[0].data.find("\r\n"); end != std::string::npos;
         start = end + 2, end = notices[0].data.find("\r\n", start)) {
        ASSERT_LE(end - start, 998u) << "a line longer than SMTP allows";
    }

    // The reader lays the card: the whole text comes back.
    PutCard(kReader);
    auto* received = Child<QPlainTextEdit>(window.get(), "receivedEdit");
    QTRY_VERIFY(received->toPlainText().contains(text));
}

TEST_F(IdleWorkerMailTest, ClosingAnIdleScreenDuringAStalledDeliveryReturnsAtOnceAndLeavesTheRowDue)
{
    // An SMTP server that takes the connection and never greets.
    CScriptedServer silent([](CScriptedConnection& connection) { connection.WaitForClose(30s); });
    m_store->setDefault({{"mail_smtp_port", std::to_string(silent.GetPort())}});
    // The row goes straight into the store, so it is due before either screen exists and each
    // finds it on starting.
    m_store->addMemora(kWriter, kReader, "20240401120000000", "x", false);
    const std::string id = QueryValue("SELECT max(memora_id) FROM memora");

    for (bool simple : {false, true}) {
        SCOPED_TRACE(simple ? "simple main window" : "card wait screen");
        // Counted before the screen is shown, so that the wait below is for this screen's own
        // connection and not for one left from the previous round.
        const int connections = silent.GetConnectionCount();
        std::unique_ptr<CBaseDialog> screen;
        if (simple) {
            screen = std::make_unique<CSimpleMainDlg>();
        } else {
            screen = std::make_unique<CCardWaitDlg>();
        }
        screen->show();
        ASSERT_TRUE(RunUntil([&] { return silent.GetConnectionCount() > connections; }));
        const auto begin = std::chrono::steady_clock::now();
        // Destroying the screen has to end its workers too. The limit of one second lies far below
        // the 30 seconds the server would hold the connection, so merely waiting the delivery out
        // would fail.
        screen.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
        // The row is as it was, without a sending date, so it remains due; the second round relies
        // on that to have something to deliver.
        EXPECT_EQ(Column(id, "wrt_send"), "1");
        EXPECT_EQ(Column(id, "wrt_send_date"), "");
    }
    // A delivery broken off by closing the screen does not count as a failed one.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM mail_error"), "0");
}

}  // namespace
