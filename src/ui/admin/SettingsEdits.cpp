/*
 * Keeps pairs of setting key and line edit, so that a screen can load and save its text settings
 * in one loop each. Add has to run first; the other methods work on the pairs it made, in that
 * order.
 */
#include "ui/admin/SettingsEdits.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"

#include <QLineEdit>

void CSettingsEdits::Add(QGridLayout* grid, const std::vector<SettingsEditEntry>& entries)
{
    for (const SettingsEditEntry& entry : entries) {
        auto* edit = NameControl(new QLineEdit(m_parent), entry.objectName, entry.controlId);
        AddLabelledRow(grid, QString::fromUtf8(entry.label), edit);
        m_edits.emplace_back(entry.key, edit);
    }
}

QLineEdit* CSettingsEdits::Edit(const char* key) const
{
    for (const auto& [editKey, edit] : m_edits) {
        if (editKey == key) {
            return edit;
        }
    }
    // A key that no entry was added for gives null, so callers must use a key from their own
    // table.
    return nullptr;
}

void CSettingsEdits::Show(const FieldMap& settings) const
{
    for (const auto& [key, edit] : m_edits) {
        edit->setText(SettingText(settings, key));
    }
}

void CSettingsEdits::Refresh(const FieldMap& settings) const
{
    for (const auto& [key, edit] : m_edits) {
        // Skipping absent keys is the difference from Show, which would empty those edits.
        if (settings.count(key) != 0) {
            edit->setText(SettingText(settings, key));
        }
    }
}

bool CSettingsEdits::Take(QWidget* parent, FieldMap& settings, const QString& caption) const
{
    for (const auto& [key, edit] : m_edits) {
        if (!TakeSetting(parent, settings, key, edit->text(), caption)) {
            // Stops at the first text that is refused. `settings` may already hold the earlier
            // edits' texts, so it should not be saved after false.
            return false;
        }
    }
    return true;
}
