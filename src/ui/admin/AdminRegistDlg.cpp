#include "ui/admin/AdminRegistDlg.h"

#include "card/FeliCaReader.h"
#include "ui/admin/AdminForm.h"
#include "ui/admin/CardHolder.h"
#include "ui/common/Controls.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAdminRegistDlg::CAdminRegistDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_cardIdEdit(NameControl(new QLineEdit(this), "cardIdEdit", 1007)),
      m_nameEdit(NameControl(new QLineEdit(this), "nameEdit", 1005)),
      m_mailEdit(NameControl(new QLineEdit(this), "mailEdit", 1010))
{
    setWindowTitle(QStringLiteral("管理者用ユーザ確認画面"));
    m_cardIdEdit->setReadOnly(true);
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

void CAdminRegistDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    SetTimer();
}

void CAdminRegistDlg::OnScreenTimer() { m_cardIdEdit->setText(CardFieldText(ReadCard())); }

void CAdminRegistDlg::OnCancel()
{
    KillTimer();
    done(kEnded);
}

void CAdminRegistDlg::OnRegist()
{
    KillTimer();
    UserEntry entry;
    if (TakeUserEntry(this, m_cardIdEdit->text(), m_nameEdit->text(), m_mailEdit->text(), {}, entry) &&
        RegisterUser(this, entry, true)) {
        done(kRegistered);
        return;
    }
    SetTimer();
}
