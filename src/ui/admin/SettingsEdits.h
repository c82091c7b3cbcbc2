#pragma once
// A settings screen's text edits as a table: each edit shows one setting and is saved back to it.

#include "store/FieldMap.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QLineEdit;
class QWidget;

struct SettingsEditEntry {
    const char* key;         // the setting
    const char* objectName;  // of the edit
    int controlId;
    const char* label;
};

class CSettingsEdits {
public:
    explicit CSettingsEdits(QWidget* parent) : m_parent(parent) {}

    // Makes one labelled edit per entry, in order, as the next rows of `grid`.
    void Add(QGridLayout* grid, const std::vector<SettingsEditEntry>& entries);

    QLineEdit* Edit(const char* key) const;
    // Puts the settings into the edits (missing ones empty).
    void Show(const FieldMap& settings) const;
    // Puts only the settings the map holds into their edits; the others keep what was typed.
    void Refresh(const FieldMap& settings) const;
    // Adds the edits' texts to `settings`; false after telling the user when a text has no code
    // page 932 form.
    [[nodiscard]] bool Take(QWidget* parent, FieldMap& settings, const QString& caption) const;

private:
    QWidget* m_parent;
    std::vector<std::pair<std::string, QLineEdit*>> m_edits;
};
