/*
 * Builds the row of buttons that ends an administration screen and moves settings and user names
 * between the store and the widgets. FieldMap values stay Shift_JIS: FromSjis turns them into
 * widget text, TakeSjisText turns typed text back. The functions that reach the store each open a
 * CDataStore of their own, so a screen holds no store object between calls.
 */
#include "ui/admin/AdminForm.h"

#include "store/DataStore.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/WidgetText.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

QHBoxLayout* MakeEndBackRow(QDialog* dialog, int backCode)
{
    auto* endButton = NameControl(new QPushButton(QStringLiteral("終了"), dialog), "endButton", 1022);
    auto* backButton = NameControl(new QPushButton(QStringLiteral("戻る"), dialog), "backButton", 1023);
    QObject::connect(endButton, &QPushButton::clicked, dialog, [dialog] { dialog->done(ScreenCode::CardWait); });
    QObject::connect(backButton, &QPushButton::clicked, dialog, [dialog, backCode] { dialog->done(backCode); });
    auto* row = new QHBoxLayout;
    row->addWidget(endButton);
    row->addWidget(backButton);
    row->addStretch();
    return row;
}

QString WriteFailedText(const QString& action)
{
    return action + QStringLiteral("できませんでした。データベースに書き込めません。");
}

FieldMap ReadSettings()
{
    FieldMap settings;
    CDataStore store;
    store.getDefault(settings);
    return settings;
}

QString SettingText(const FieldMap& settings, const std::string& key) { return FromSjis(FieldValue(settings, key)); }

bool TakeSetting(QWidget* parent, FieldMap& settings, const std::string& key, const QString& text, const QString& caption)
{
    // A missing key is created before the conversion runs, so after a false the map is not fit to
    // be saved.
    return TakeSjisText(parent, text, settings[key], caption);
}

bool SaveSettings(QWidget* parent, const FieldMap& settings, const QString& caption)
{
    CDataStore store;
    store.setDefault(settings);
    // The write's outcome is asked of the same store object, before any other operation on it.
    if (store.LastOperationFailed()) {
        CMessageBox::Show(parent, WriteFailedText(QStringLiteral("登録")), caption);
        return false;
    }
    CMessageBox::Show(parent, QStringLiteral("登録しました"), caption);
    return true;
}

void FillUserList(QListWidget* list, std::vector<std::string>& ids)
{
    // Both are emptied together, so that a list row's number stays the index of its id; names
    // alone may repeat.
    list->clear();
    ids.clear();
    RowList rows;
    CDataStore store;
    store.getUserList(rows);
    for (const FieldMap& row : rows) {
        list->addItem(FromSjis(FieldValue(row, "user_name")));
        ids.push_back(FieldValue(row, "user_id"));
    }
}
