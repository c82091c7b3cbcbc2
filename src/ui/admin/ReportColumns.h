#pragma once
// What the store's report lists (mail errors, receive log) share: their columns from a table, and
// a StoreTimestamp written as a date.

#include <QString>
#include <Qt>

#include <functional>
#include <string>

class CSortListCtrl;

struct ReportColumn {
    const char* header;
    Qt::Alignment alignment;
    int width;  // 0: hidden (it carries an id the buttons use)
};

// Gives the list these columns, with their headers, alignments and widths.
void SetUpReportColumns(CSortListCtrl* list, const ReportColumn* columns, int count);

// "2024年04月01日 12時00分" from a StoreTimestamp; a shorter text is shown as stored.
QString StoreDateText(const std::string& date);

// Deletes the record of every selected row (its id in idColumn) with deleteRecord, which answers
// true when the record is gone; those rows leave the list. Answers how many stayed.
int DeleteSelectedRows(CSortListCtrl* list, int idColumn, const std::function<bool(const std::string&)>& deleteRecord);
