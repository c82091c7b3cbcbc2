#pragma once
// Pieces every administration screen is built from: the "終了"/"戻る" row, labelled form rows,
// the settings as widget text, and the report of a write that did not reach the store.

#include "store/FieldMap.h"

#include <QGridLayout>
#include <QLabel>
#include <QString>

#include <string>
#include <vector>

class QDialog;
class QHBoxLayout;
class QListWidget;

// "終了" (1022, ends the screen with -1) and "戻る" (1023, ends it with backCode), left-aligned.
QHBoxLayout* MakeEndBackRow(QDialog* dialog, int backCode);

// The first free row of `grid` (an empty grid counts one row).
inline int NextGridRow(const QGridLayout* grid) { return grid->count() == 0 ? 0 : grid->rowCount(); }

// A right-aligned label naming `field` (its buddy) and the field, in the next row of `grid`;
// answers the field.
template <class W>
W* AddLabelledRow(QGridLayout* grid, const QString& label, W* field)
{
    const int row = NextGridRow(grid);
    auto* text = new QLabel(label, field->parentWidget());
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setBuddy(field);
    grid->addWidget(text, row, 0);
    grid->addWidget(field, row, 1);
    return field;
}

// The message that says an action did not happen because the store refused the write
// (`action`: "登録", "変更", "削除", ...).
QString WriteFailedText(const QString& action);

// The stored settings (empty when the store cannot be read).
FieldMap ReadSettings();
// The setting under `key` as widget text; empty when missing.
QString SettingText(const FieldMap& settings, const std::string& key);
// settings[key] := `text` as Shift_JIS. False, after telling the user, when the text has no
// code page 932 form.
[[nodiscard]] bool TakeSetting(QWidget* parent, FieldMap& settings, const std::string& key, const QString& text,
                               const QString& caption);
// Writes the settings, all or none; then shows "登録しました", or says that nothing was stored.
// True when written.
bool SaveSettings(QWidget* parent, const FieldMap& settings, const QString& caption);

// Fills the list with the users' names in their order and `ids` with their card ids, parallel.
void FillUserList(QListWidget* list, std::vector<std::string>& ids);
