#pragma once
// The text of one message as the user screens list it: the date, who wrote it (or to whom), the
// text and a rule. Rows are the store's message lists (memora_date, user_name, memora).

#include "store/FieldMap.h"

#include <QString>

enum class EntryStyle {
    Received,        // "2024年04月01日 12時00分 [Ann] さんからの伝言"
    Sent,            // "2024年04月01日 12時00分 [Ann] さんへの伝言"
    SimpleReceived,  // "2024/04/01 12:00:00.000 [Ann] さんからの伝言"
};

QString MessageEntry(const FieldMap& row, EntryStyle style);

// The entries of all rows in order, built in one pass (a box is then set once).
QString MessageEntries(const RowList& rows, EntryStyle style);
