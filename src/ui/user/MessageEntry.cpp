/*
 * Turns message rows into display text: MessageEntries joins what MessageEntry builds for each
 * row, and the style picks the date form and the word after the name.
 */
#include "ui/user/MessageEntry.h"

#include "ui/common/WidgetText.h"

namespace {

const std::string& Field(const FieldMap& row, const char* name)
{
    // Static, so the reference returned for a missing column stays valid after the call.
    static const std::string empty;
    const auto it = row.find(name);
    return it == row.end() ? empty : it->second;
}

QString DateText(const std::string& stamp, EntryStyle style)
{
    // Padding to 17 characters keeps the separators in place when a stamp is short: "20240401"
    // gives "2024年04月01日" followed by blanks for the hour and minute. A full "20240401120000000"
    // gives "2024/04/01 12:00:00.000" in the simple style.
    const QString d = QString::fromLatin1(stamp.data(), static_cast<qsizetype>(stamp.size())).leftJustified(17, QLatin1Char(' '));
    if (style == EntryStyle::SimpleReceived) {
        return d.mid(0, 4) + u'/' + d.mid(4, 2) + u'/' + d.mid(6, 2) + u' ' + d.mid(8, 2) + u':' + d.mid(10, 2) +
               u':' + d.mid(12, 2) + u'.' + d.mid(14, 3) + u' ';
    }
    return d.mid(0, 4) + QStringLiteral("年") + d.mid(4, 2) + QStringLiteral("月") + d.mid(6, 2) +
           QStringLiteral("日 ") + d.mid(8, 2) + QStringLiteral("時") + d.mid(10, 2) + QStringLiteral("分 ");
}

}  // namespace

QString MessageEntry(const FieldMap& row, EntryStyle style)
{
    const QString who = style == EntryStyle::Sent ? QStringLiteral("] さんへの伝言\r\n")
                                                  : QStringLiteral("] さんからの伝言\r\n");
    return DateText(Field(row, "memora_date"), style) + u'[' + FromSjis(Field(row, "user_name")) + who +
           FromSjis(Field(row, "memora")) + QStringLiteral("\r\n") + QString(42, u'-') + QStringLiteral("\r\n");
}

QString MessageEntries(const RowList& rows, EntryStyle style)
{
    QString text;
    for (const FieldMap& row : rows) {
        text += MessageEntry(row, style);
    }
    return text;
}
