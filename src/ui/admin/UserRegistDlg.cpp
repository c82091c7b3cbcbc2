/*
 * Builds the registration form around the card, name and mail fields that CCardEntryDlg supplies.
 * OnRegist has TakeEntry fill a UserEntry and hands it to RegisterUser only if that succeeds, with
 * the timers stopped meanwhile.
 */
#include "ui/admin/UserRegistDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/ScreenCodes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CUserRegistDlg::CUserRegistDlg(QWidget* parent)
    : CCardEntryDlg(kTemplateId, {"cardIdEdit", 1004, "nameEdit", "mailEdit"}, parent)
{
    setWindowTitle(QStringLiteral("ユーザ登録"));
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

void CUserRegistDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CUserRegistDlg::OnRegist()
{
    // Stops the card timer along with the screen timer, so neither ticks while the entry is taken
    // and registered. The SetTimer at the end runs on both paths; without it the screen would stop
    // reading cards.
    KillTimer();
    UserEntry entry;
    if (TakeEntry(QStringLiteral("ユーザ登録"), entry)) {
        RegisterUser(this, entry, false);
    }
    SetTimer();
}
