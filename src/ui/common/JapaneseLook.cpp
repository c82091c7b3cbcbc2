/*
 * Applies the Japanese locale, Qt's translations and the font in turn; missing translations do not
 * stop the font step or affect the result.
 */
#include "ui/common/JapaneseLook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

const char* const kJapaneseFamily = "Noto Sans CJK JP";

}  // namespace

bool ApplyJapaneseLook(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    } else {
        // Nothing was loaded, so it is freed now instead of lingering as a child of app.
        delete translator;
    }
    if (!QFontDatabase::families().contains(QLatin1String(kJapaneseFamily))) {
        return false;
    }
    // Starting from the current font keeps its size and weight; only the family changes.
    QFont font = QApplication::font();
    font.setFamily(QLatin1String(kJapaneseFamily));
    QApplication::setFont(font);
    return true;
}
