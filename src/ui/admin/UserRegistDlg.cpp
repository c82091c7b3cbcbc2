#include "ui/admin/UserRegistDlg.h"

#include "card/FeliCaReader.h"
#include "ui/admin/AdminForm.h"
#include "ui/admin/CardHolder.h"
#include "ui/common/Controls.h"
#include "ui/common/ScreenCodes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CUserRegistDlg::CUserRegistDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_cardIdEdit(NameControl(new QLineEdit(this), "cardIdEdit", 1004)),
      m_nameEdit(NameControl(new QLineEdit(this), "nameEdit", 1005)),
      m_mailEdit(NameControl(new QLineEdit(this), "mailEdit", 1010))
{
    setWindowTitle(QStringLiteral("ユーザ登録"));
    m_cardIdEdit->setReadOnly(true);
    m_cardIdEdit->setMinimumWidth(220);
    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(registButton, &QPushButton::clicked, this, &CUserRegistDlg::OnRegist);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    auto* form = new QGridLayout;
    AddLabelledRow(form, QStringLiteral("ユーザID(FeLiCaID)"), m_cardIdEdit);
    AddLabelledRow(form, QStringLiteral("ユーザ名"), m_nameEdit);
    AddLabelledRow(form, QStringLiteral("メールアドレス"), m_mailEdit);
    layout->addLayout(form);
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

void CUserRegistDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    SetTimer();
}

void CUserRegistDlg::OnScreenTimer() { m_cardIdEdit->setText(CardFieldText(ReadCard())); }

void CUserRegistDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CUserRegistDlg::OnRegist()
{
    KillTimer();
    UserEntry entry;
    if (TakeUserEntry(this, m_cardIdEdit->text(), m_nameEdit->text(), m_mailEdit->text(), QStringLiteral("ユーザ登録"),
                      entry)) {
        RegisterUser(this, entry, false);
    }
    SetTimer();
}
