// Pictures of the idle screens: the card wait screen, the administrator confirmation and the
// simple main window (with users and messages), written as PNG files to $MEMORA_SCREENSHOT_DIR
// when it is set (docs/screenshots/ holds the committed ones), else to a temporary directory.
// Each picture must show something: not one flat colour, and dark text on it.
//
// Run under Xvfb with the Japanese font for real pictures:
//   MEMORA_SCREENSHOT_DIR=docs/screenshots xvfb-run -a build/bin/ui_user_idle_screenshot_test
// Without a display (or without the directory) it renders offscreen.

#include "store/StoreFixture.h"
#include "ui/user/IdleScreenSupport.h"

#include "card/FeliCaReader.h"
#include "card/SimCardBackend.h"
#include "ui/common/MessageBox.h"
#include "ui/common/WidgetText.h"
#include "ui/user/AdminConfirmDlg.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/SimpleMainDlg.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <set>
#include <string>

namespace {

// The application: on the display when pictures are asked for and there is one, else offscreen;
// with the Japanese face, so that kanji take their Japanese forms.
QApplication& ScreenshotApplication()
{
    static int argc = 1;
    static char name[] = "memora-screenshots";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("MEMORA_SCREENSHOT_DIR") || qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        auto* application = new QApplication(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 10));
        return application;
    }();
    return *app;
}

class IdleScreenshotTest : public StoreTest {
protected:
    void SetUp() override
    {
        ScreenshotApplication();
        StoreTest::SetUp();
        SetDefaultStoreLocation(m_location);
        m_cardFile = SimCardStateFile(m_dir.Path());
        m_reader = std::make_unique<CFeliCaReader>(std::make_unique<CSimCardBackend>(m_cardFile));
        ASSERT_TRUE(m_reader->OpenCardLibrary());
        SetApplicationCardReader(m_reader.get());
        CMessageBox::ResetForTest();
        CMessageBox::SetAutoAnswer(true);
        const QByteArray dir = qgetenv("MEMORA_SCREENSHOT_DIR");
        m_outDir = dir.isEmpty() ? m_dir.Path() : dir.toStdString();
    }

    void TearDown() override
    {
        SetApplicationCardReader(nullptr);
        m_reader.reset();
        CMessageBox::ResetForTest();
        SetDefaultStoreLocation({});
    }

    // Renders the widget to <dir>/<name>.png and checks that the picture shows something.
    void Picture(QWidget& widget, const char* name)
    {
        QTest::qWait(50);  // the last layout and paint requests
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        int dark = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb pixel = image.pixel(x, y);
                colours.insert(pixel);
                dark += qGray(pixel) < 96 ? 1 : 0;
            }
        }
        EXPECT_GT(colours.size(), 8u) << name << " is flat";
        EXPECT_GT(dark, 50) << name << " shows no text";
        const std::string path = m_outDir + "/" + name + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
    }

    void PutCard(const char* idm) { ASSERT_TRUE(WriteSimCardState(m_cardFile, SimCardAction::Put, idm)); }

    std::string m_cardFile;
    std::unique_ptr<CFeliCaReader> m_reader;
    std::string m_outDir;
};

TEST_F(IdleScreenshotTest, CardWaitAndAdministratorConfirmation)
{
    CCardWaitDlg screen;
    screen.show();
    QTRY_COMPARE(Child<QLabel>(&screen, "cardLabel")->text(), QStringLiteral("ＩＣカードをかざしてください。"));
    Picture(screen, "card_wait");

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
        m_store->addMemora(ids[i + 1], ids[0], messages[i][0], text, false);
    }

    CSimpleMainDlg window;
    window.show();
    PutCard(ids[0].c_str());
    QTRY_VERIFY(Child<QPlainTextEdit>(&window, "receivedEdit")->toPlainText().contains(QStringLiteral("会議室")));
    Child<QListWidget>(&window, "userList")->item(1)->setSelected(true);
    Child<QPlainTextEdit>(&window, "messageEdit")->setPlainText(QStringLiteral("承知しました。\n午後に伺います。"));
    Picture(window, "simple_main");
}

}  // namespace
