// Pictures of the idle screens: the card wait screen, the administrator confirmation and the
// simple main window (with users and messages); see ScreenshotSupport.h for where they go.

#include "ui/ScreenshotSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/user/IdleScreenSupport.h"

#include "ui/common/WidgetText.h"
#include "ui/user/AdminConfirmDlg.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/SimpleMainDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <string>

namespace {

// Saves pictures of the idle screens, each once it has settled: the tests show a screen, wait
// until the expected text has arrived through the event loop, and only then take the picture. The
// card wait screen and the confirmation need no users, while the simple main window gets five
// users and two messages in the store before it is shown and a card is laid.
class IdleScreenshotTest : public ScreenTest {
protected:
    void Picture(QWidget& widget, const char* name) { SavePicture(widget, ScreenshotDir(m_dir.Path()), name); }

    CScreenshotFont m_font;
};

TEST_F(IdleScreenshotTest, CardWaitAndAdministratorConfirmation)
{
    CCardWaitDlg screen;
    screen.show();
    QTRY_COMPARE(Child<QLabel>(&screen, "cardLabel")->text(), QStringLiteral("ＩＣカードをかざしてください。"));
    Picture(screen, "card_wait");

    // The confirmation has the waiting screen as its parent and is declared after it, so it is
    // destroyed first and the parent never deletes an object on the stack.
    CAdminConfirmDlg confirm(&screen);
    confirm.show();
    QTRY_COMPARE(Child<QLabel>(&confirm, "messageLabel")->text(), QStringLiteral("管理者のＩＣカードをかざしてください。"));
    Picture(confirm, "admin_confirm");
}

TEST_F(IdleScreenshotTest, SimpleMainWindowWithUsersAndMessages)
{
    const char* const names[] = {"山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 美咲", "田中 健"};
    const std::string ids[] = {"0123456789ABCDEF", "0123456789ABCDE0", "0123456789ABCDE1", "0123456789ABCDE2",
                               "0123456789ABCDE3"};
    for (int i = 0; i < 5; ++i) {
        std::string name;
        ASSERT_TRUE(ToSjis(QString::fromUtf8(names[i]), name));
        m_store->saveUser(ids[i], name, "", i + 1);
    }
    const char* const messages[][2] = {
        {"20240401091500123", "おはようございます。\r\n10時の会議は第2会議室に変更になりました。"},
        {"20240401120230456", "お昼に○○商事の方から電話がありました。折り返しお願いします。"},
    };
    for (int i = 0; i < 2; ++i) {
        std::string text;
        ASSERT_TRUE(ToSjis(QString::fromUtf8(messages[i][1]), text));
        // The sender is one place further than the message: i = 0 writes from ids[1] and i = 1
        // from ids[2], both to ids[0], whose card is laid below.
        m_store->addMemora(ids[i + 1], ids[0], messages[i][0], text, false);
    }

    CSimpleMainDlg window;
    window.show();
    PutCard(ids[0].c_str());
    // The card is noticed some time after PutCard, so a picture taken at once could show an empty
    // box.
    QTRY_VERIFY(Child<QPlainTextEdit>(&window, "receivedEdit")->toPlainText().contains(QStringLiteral("会議室")));
    Child<QListWidget>(&window, "userList")->item(1)->setSelected(true);
    Child<QPlainTextEdit>(&window, "messageEdit")->setPlainText(QStringLiteral("承知しました。\n午後に伺います。"));
    Picture(window, "simple_main");
}

}  // namespace
