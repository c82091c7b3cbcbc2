/*
 * Shows the users as a single-selection list and ends with the UserChange code once one is chosen.
 * FillUserList keeps m_userIds in step with the widget, so the selected row gives the id. OnSelect
 * stores that id before done ends the run, so it is ready when SelectedUserId is read.
 */
#include "ui/admin/UserSelectDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CUserSelectDlg::CUserSelectDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent), m_userList(NameControl(new QListWidget(this), "userList", 1000))
{
    setWindowTitle(QStringLiteral("ユーザ選択"));
    m_userList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* selectButton = NameControl(new QPushButton(QStringLiteral("ユーザ選択"), this), "selectButton", 1030);
    connect(selectButton, &QPushButton::clicked, this, &CUserSelectDlg::OnSelect);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    layout->addWidget(m_userList);
    layout->addWidget(selectButton, 0, Qt::AlignHCenter);
}

void CUserSelectDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    FillUserList(m_userList, m_userIds);
}

void CUserSelectDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CUserSelectDlg::OnSelect()
{
    const QList<QListWidgetItem*> selected = m_userList->selectedItems();
    if (selected.isEmpty()) {
        CMessageBox::Show(this, QStringLiteral("選択されていません。"), QStringLiteral("ユーザ選択"));
        return;
    }
    // Single selection leaves exactly one item here, as the empty case has returned; row 2 gives
    // m_userIds[2].
    m_selectedUserId = m_userIds[static_cast<std::size_t>(m_userList->row(selected.front()))];
    done(ScreenCode::UserChange);
}
