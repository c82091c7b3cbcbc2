/*
 * Lists the users with multiple selection and deletes the marked ones one by one. FillUserList
 * loads the widget and m_userIds together, so a row number leads from the shown entry to the id
 * the store needs. OnDelete gathers the rows, asks about each, and reloads the list after the last
 * one, so the row numbers stay valid throughout the loop. The screen stays open afterwards.
 */
#include "ui/admin/UserDeleteDlg.h"

#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kDeleteCaption = QStringLiteral("ユーザ削除");
}  // namespace

CUserDeleteDlg::CUserDeleteDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent), m_userList(NameControl(new QListWidget(this), "userList", 1000))
{
    setWindowTitle(QStringLiteral("ユーザ削除"));
    m_userList->setSelectionMode(QAbstractItemView::MultiSelection);
    auto* deleteButton = NameControl(new QPushButton(QStringLiteral("ユーザ削除"), this), "deleteButton", 1005);
    connect(deleteButton, &QPushButton::clicked, this, &CUserDeleteDlg::OnDelete);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    layout->addWidget(m_userList);
    layout->addWidget(deleteButton, 0, Qt::AlignHCenter);
}

void CUserDeleteDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    FillUserList(m_userList, m_userIds);
}

void CUserDeleteDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CUserDeleteDlg::OnDelete()
{
    std::vector<int> rows;
    for (int row = 0; row < m_userList->count(); ++row) {
        if (m_userList->item(row)->isSelected()) {
            rows.push_back(row);
        }
    }
    if (rows.empty()) {
        CMessageBox::Show(this, QStringLiteral("削除するユーザが選択されていません"), kDeleteCaption);
        return;
    }
    CDataStore store;
    int deleted = 0;
    QStringList failed;
    // A No skips that user alone. With rows 1 and 3 selected and No for row 1, only m_userIds[3]
    // goes to the store and deleted ends at 1.
    for (const int row : rows) {
        const QString name = m_userList->item(row)->text();
        if (!CMessageBox::Ask(this, QStringLiteral("ユーザ [%1]さんを削除してよいですか？").arg(name), kDeleteCaption)) {
            continue;
        }
        store.deleteUser(m_userIds[row]);
        // A failure is noted by name and the loop goes on, so one user who cannot be deleted does
        // not hold up the rest.
        if (store.LastOperationFailed()) {
            failed.append(name);
        } else {
            ++deleted;
        }
    }
    FillUserList(m_userList, m_userIds);
    if (!failed.isEmpty()) {
        // The separator closes and reopens the brackets: failed names A and B read [A]、[B]. After
        // a mixed run this message comes first and the success message follows.
        CMessageBox::Show(this, WriteFailedText(QStringLiteral("[%1]さんを削除").arg(failed.join(QStringLiteral("]、[")))),
                          kDeleteCaption);
    }
    if (deleted > 0) {
        CMessageBox::Show(this, QStringLiteral("削除しました"), kDeleteCaption);
    }
    m_userList->clearSelection();
}
