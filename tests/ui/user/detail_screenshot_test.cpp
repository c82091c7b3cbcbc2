// Pictures of the detailed mode's screens: the top screen (plain, and with new messages in red on
// blue), the received and written messages and the message writing screen; see
// ScreenshotSupport.h for where they go.

#include "ui/ScreenshotSupport.h"
#include "ui/user/DetailScreenSupport.h"

#include "mail/MailTestSupport.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/MessageWriteDlg.h"
#include "ui/user/SentMessagesDlg.h"
#include "ui/user/TopDlg.h"

#include <QListWidget>
#include <QPlainTextEdit>

namespace {

// Saves one picture of each detailed-mode screen, all rendered from the same four users and five
// messages and under one fixed clock, so that the pictures do not change with the day they are
// taken. The fixture fills the users, the test adds messages and then opens the screens one after
// another over the shared store. Their order matters: the top screen with news comes before the
// received messages, whose opening marks them read, and the plain top screen comes last.
constexpr const char* kHanako = "0123456789ABCDE0";

class DetailScreenshotTest : public DetailScreenTest {
protected:
    // The base SetUp goes first, so these names are the last ones saved for the ids it shares with
    // this fixture.
    void SetUp() override
    {
        DetailScreenTest::SetUp();
        const std::pair<const char*, const char8_t*> users[] = {
            {kAnn, u8"山田 太郎"}, {kHanako, u8"佐藤 花子"}, {kBob, u8"鈴木 一郎"}, {kCy, u8"高橋 美咲"}};
        int order = 1;
        for (const auto& [id, name] : users) {
            m_store->saveUser(id, Sjis(name), "", order++);
        }
    }

    void Add(const char* from, const char* to, const char* date, const char8_t* text, bool read)
    {
        AddMessage(from, to, date, Sjis(text), read);
    }

    void Picture(QWidget& screen, const char* name) { SavePicture(screen, ScreenshotDir(m_dir.Path()), name); }

    CScreenshotFont m_font;
};

TEST_F(DetailScreenshotTest, TheFourScreens)
{
    // With this clock the last 24 hours begin on 31 March at 10:30: the messages of 1 April 09:15
    // and 31 March 17:40 fall inside, the one of 25 March outside.
    const LocalClock clock = FixedClock(2024, 4, 1, 10, 30);
    Add(kHanako, kAnn, "20240401091500123", u8"10時の会議は第2会議室に変更になりました。", false);
    Add(kBob, kAnn, "20240331174010000", u8"見積書を机の上に置いておきます。\r\nご確認ください。", true);
    Add(kCy, kAnn, "20240325120000000", u8"来週の出張の件、承知しました。", true);
    Add(kAnn, kHanako, "20240401093000000", u8"了解しました。資料を持っていきます。", false);
    Add(kAnn, kBob, "20240329161500000", u8"お客様から電話がありました。折り返しお願いします。", false);

    CTopDlg withNews(kAnn);
    withNews.SetClock(clock);
    withNews.show();
    Picture(withNews, "top_new");

    CMessageCheckDlg received(kAnn);
    received.SetClock(clock);
    received.show();
    Picture(received, "message_check");

    CSentMessagesDlg written(kAnn);
    written.SetClock(clock);
    written.show();
    Picture(written, "sent_messages");

    CMessageWriteDlg writing(kAnn);
    writing.SetClock(clock);
    writing.show();
    Child<QPlainTextEdit>(&writing, "messageEdit")->setPlainText(QStringLiteral("午後の打ち合わせは15時からです。\n資料の準備をお願いします。"));
    Child<QListWidget>(&writing, "recipientList")->item(1)->setSelected(true);
    // Rows count from 0, so this is the fourth entry; with fewer than four, item() would give a
    // null pointer.
    Child<QListWidget>(&writing, "recipientList")->item(3)->setSelected(true);
    Picture(writing, "message_write");

    // An administrator, with the settings button on this screen; nothing new any more.
    m_store->setAdmin(kAnn, Sjis(u8"山田 太郎"), "", 1);
    m_store->setDefault({{"setting_disp", "main"}});
    CTopDlg top(kAnn);
    top.SetClock(clock);
    top.show();
    Picture(top, "top");
}

}  // namespace
