/*
 * Builds a report list's columns from a table, formats stored dates for it, and deletes its
 * selected records together with their rows.
 */
#include "ui/admin/ReportColumns.h"

#include "ui/admin/SortListCtrl.h"
#include "ui/common/WidgetText.h"

#include <QHeaderView>

void SetUpReportColumns(CSortListCtrl* list, const ReportColumn* columns, int count)
{
    QStringList headers;
    for (int column = 0; column < count; ++column) {
        headers.append(QString::fromUtf8(columns[column].header));
        list->headerItem()->setTextAlignment(column, columns[column].alignment | Qt::AlignVCenter);
    }
    list->setHeaderLabels(headers);
    // Widths and hiding need a second pass, because setHeaderLabels is what gives the list its
    // columns.
    for (int column = 0; column < count; ++column) {
        list->setColumnWidth(column, columns[column].width);
        list->setColumnHidden(column, columns[column].width == 0);
    }
    list->header()->setStretchLastSection(false);
}

QString StoreDateText(const std::string& date)
{
    // Twelve characters reach as far as the minutes; later ones are dropped. "20240401" has only
    // eight and is shown unchanged.
    if (date.size() < 12) {
        return FromSjis(date);
    }
    return QString::fromStdString(date.substr(0, 4) + "年" + date.substr(4, 2) + "月" + date.substr(6, 2) + "日 " +
                                  date.substr(8, 2) + "時" + date.substr(10, 2) + "分");
}

int DeleteSelectedRows(CSortListCtrl* list, int idColumn, const std::function<bool(const std::string&)>& deleteRecord)
{
    int kept = 0;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        if (deleteRecord(item->text(idColumn).toStdString())) {
            // Deleting an item takes it out of the tree; the loop runs over a separate list of
            // pointers, so it is not disturbed.
            delete item;
        } else {
            ++kept;
        }
    }
    return kept;
}
