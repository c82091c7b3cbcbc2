// End to end: a message written on the writing screen to three users becomes three rows with one
// timestamp, and the new-message notifier mails each recipient a notice that a real SMTP server
// (Exim) receives and Python's email package reads back as written.

#include "ui/user/DetailScreenSupport.h"

#include "mail/EventLoopWindow.h"
#include "mail/MailTestSupport.h"
#include "mail/Notices.h"
#include "peers/SmtpServer.h"
#include "ui/user/MessageWriteDlg.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <algorithm>
#include <memory>

namespace {

// The new-message notifier with its window; the window closes before the worker stops, so a pass
// still running is never left waiting for it.
struct NoticeSender {
    // Members are built in declaration order, so the window exists before the notifier, and the
    // body can hand it over with both complete. The period is set before Activate, so the first
    // wait already uses 100 ms.
    explicit NoticeSender(const StoreLocation& location) : window(std::make_shared<CEventLoopWindow>(location))
    {
        notifier.SetPeriod(100);  // the pass of every second, sooner
        notifier.Activate(window);
    }
    // The body runs before any member is destroyed, so the window is closed while the notifier is
    // still whole.
    ~NoticeSender() { window->Close(); }

    std::shared_ptr<CEventLoopWindow> window;
    CNewMessageNotifier notifier;
};

class WriteNoticeTest : public DetailScreenTest {
protected:
    // One server serves the whole suite. Tests share its mailbox, so a further test here would
    // have to tell its own mails from earlier ones.
    static void SetUpTestSuite()
    {
        s_smtp = new CSmtpServer();
        ASSERT_TRUE(s_smtp->Start()) << s_smtp->GetError();
    }
    static void TearDownTestSuite()
    {
        delete s_smtp;
        s_smtp = nullptr;
    }

    void SetUp() override
    {
        DetailScreenTest::SetUp();
        // Gives the third user a Japanese name, so the To header has to carry a non-ASCII name,
        // and an address at another domain than the other two.
        m_store->saveUser(kCy, Sjis(u8"千代"), "chiyo@phone.test", 3);
        m_store->setDefault(SenderSettings(*s_smtp, {{"mail_subject2", Sjis(u8"伝言が届きました")},
                                                     {"mail_ext_kidoku", Sjis(u8"既読")},
                                                     {"mail_ext_create", Sjis(u8"作成")},
                                                     {"mail_sep_extra", Sjis(u8"：")}}));
    }

    static CSmtpServer* s_smtp;
};

CSmtpServer* WriteNoticeTest::s_smtp = nullptr;

TEST_F(WriteNoticeTest, AMessageToThreeUsersReachesEachPhone)
{
    // Written with CRLF, the form expected in the rows and the mail body. The edit box gets it
    // without the carriage returns, so the screen has to put them back.
    const std::u8string text = u8"明日の会議は10時からです。\r\n資料をお願いします。";
    CMessageWriteDlg screen(kAnn);
    screen.show();
    auto* edit = Child<QPlainTextEdit>(&screen, "messageEdit");
    edit->setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(text.c_str())).remove(u'\r'));
    auto* list = Child<QListWidget>(&screen, "recipientList");
    for (int row : {0, 1, 2}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    ClickButton(&screen, "sendButton");
    ASSERT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("伝言しました")}));

    const RowList rows = Query("SELECT memora_id, to_id, memora_date, memora FROM memora ORDER BY memora_id");
    ASSERT_EQ(rows.size(), 3U);
    for (const FieldMap& row : rows) {
        // The screen runs on the real clock here, so the rows are compared with the first one and
        // not with a fixed time.
        EXPECT_EQ(FieldValue(row, "memora_date"), FieldValue(rows[0], "memora_date"));
        EXPECT_EQ(FieldValue(row, "memora"), Sjis(text.c_str()));
    }

    // Created only after the rows are checked, so no pass can change them before that.
    NoticeSender sender(m_location);
    // wrt_send becomes '2' once a row's notice is handled. All three must get there within 20
    // seconds, and only then are the mails collected.
    QTRY_VERIFY_WITH_TIMEOUT(QueryValue("SELECT count(*) FROM memora WHERE wrt_send = '2'") == "3", 20000);
    const auto mails = s_smtp->WaitForMails(3);
    ASSERT_EQ(mails.size(), 3U);

    const struct {
        const char* address;
        std::u8string name;
    } recipients[] = {{"ann@example.jp", u8"Ann"}, {"bob@example.jp", u8"Bob"}, {"chiyo@phone.test", u8"千代"}};
    // Mails are looked up by recipient because their order of arrival is not relied on. The whole
    // recipient list must equal the one address, so a single mail sent to all three would match
    // none.
    for (const auto& recipient : recipients) {
        SCOPED_TRACE(recipient.address);
        const auto mail = std::find_if(mails.begin(), mails.end(), [&](const ReceivedMail& m) {
            return m.recipients == std::vector<std::string>{recipient.address};
        });
        ASSERT_NE(mail, mails.end());
        const DecodedMail decoded = DecodeWithPython(mail->data);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.to, Utf8(recipient.name.c_str()) + " <" + recipient.address + ">");
        EXPECT_EQ(decoded.subject, Utf8(u8"伝言が届きました"));
        EXPECT_EQ(decoded.charset, "iso-2022-jp");
        // Ann wrote the message and is a recipient too, so her own notice also names her as the
        // writer.
        EXPECT_NE(decoded.body.find(Utf8(u8"[ Ann ]さんからの、伝言をお預かりしています。")), std::string::npos);
        EXPECT_NE(decoded.body.find(Utf8(text.c_str())), std::string::npos) << decoded.body;
    }
}

}  // namespace
