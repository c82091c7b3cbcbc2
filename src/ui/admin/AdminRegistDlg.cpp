/*
 * Shows the card entry fields with a registration button and stores the entry as an administrator.
 * The base class creates and fills the fields; this class only places them and reacts to the two
 * buttons. The screen timer runs while the user is typing and stands still while an entry is
 * handled.
 */
#include "ui/admin/AdminRegistDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAdminRegistDlg::CAdminRegistDlg(QWidget* parent)
    : CCardEntryDlg(kTemplateId, {"cardIdEdit", 1007, "nameEdit", "mailEdit"}, parent)
{
    setWindowTitle(QStringLiteral("管理者用ユーザ確認画面"));
    auto* endButton = NameControl(new QPushButton(QStringLiteral("終了"), this), "endButton", 1022);
    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(endButton, &QPushButton::clicked, this, &CAdminRegistDlg::OnCancel);
    connect(registButton, &QPushButton::clicked, this, &CAdminRegistDlg::OnRegist);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(endButton, 0, Qt::AlignLeft);
    for (const QString& line : {QStringLiteral("管理者がいません。次の人を管理者として登録します。"),
                                QStringLiteral("ＩＣカードをかざしてください。")}) {
        layout->addWidget(new QLabel(line, this), 0, Qt::AlignHCenter);
    }
    auto* form = new QGridLayout;
    AddLabelledRow(form, QStringLiteral("カードIC"), m_cardIdEdit);
    AddLabelledRow(form, QStringLiteral("名前"), m_nameEdit);
    AddLabelledRow(form, QStringLiteral("携帯メールアドレス"), m_mailEdit);
    layout->addLayout(form);
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

void CAdminRegistDlg::OnCancel()
{
    KillTimer();
    done(kEnded);
}

void CAdminRegistDlg::OnRegist()
{
    // The timer would go on replacing the card id while the message boxes wait for an answer, so
    // it stops before the entry is taken.
    KillTimer();
    UserEntry entry;
    // RegisterUser runs only on an entry that passed the checks; its last argument makes the user
    // an administrator.
    if (TakeEntry({}, entry) &&
        RegisterUser(this, entry, true)) {
        done(kRegistered);
        return;
    }
    // Reached after a failed check, a No or a failed write: the card is read again.
    SetTimer();
}
