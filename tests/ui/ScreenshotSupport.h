#pragma once
// Pictures of screens for the README: each is written as a PNG file to $MEMORA_SCREENSHOT_DIR when
// it is set (docs/screenshots/ holds the committed ones), else to the test's temporary directory,
// and must show something: several colours, and dark text on them. Render real pictures under
// Xvfb with the Japanese font, e.g.
//   MEMORA_SCREENSHOT_DIR=docs/screenshots xvfb-run -a build/bin/ui_user_idle_screenshot_test
// (TestGuiApplication then renders on the display instead of offscreen.)

#include "QtChecksForGTest.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>

// The directory pictures go to: $MEMORA_SCREENSHOT_DIR, or `fallback` when it is not set.
inline std::string ScreenshotDir(const std::string& fallback)
{
    const QByteArray dir = qgetenv("MEMORA_SCREENSHOT_DIR");
    return dir.isEmpty() ? fallback : dir.toStdString();
}

// The program's face while it lives, so that kanji take their Japanese forms in the pictures.
class CScreenshotFont {
public:
    CScreenshotFont()
    {
        TestGuiApplication();
        QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 10));
    }
    ~CScreenshotFont() { QApplication::setFont(QFont()); }
    CScreenshotFont(const CScreenshotFont&) = delete;
    CScreenshotFont& operator=(const CScreenshotFont&) = delete;
};

// Renders the widget to <dir>/<name>.png once its last layout and paint requests have run, and
// checks that the picture shows something.
inline void SavePicture(QWidget& widget, const std::string& dir, const std::string& name)
{
    QTest::qWait(50);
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
    const std::string path = dir + "/" + name + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
}
