/*
 * Changes a user's card, name, mail address and rights, with the stored data shown above the new
 * entry. ShowStoredUser fills both halves from the record of m_oldUserId, which must be set before
 * the dialog opens. OnRegist takes the entry, asks for confirmation, lets ConfirmChange check the
 * card and the rights, has the name checked, and only then writes. After a successful write the
 * new id becomes m_oldUserId and the screen is filled again, so a further change starts from the
 * new record.
 */
#include "ui/admin/UserChangeDlg.h"

#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/StoreFailure.h"
#include "ui/common/WidgetText.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kChangeCaption = QStringLiteral("ユーザ変更");

// A group box holding the three rows of one user's data.
QGroupBox* UserGroup(QWidget* parent, const QString& title, QLineEdit* id, QLineEdit* name, QLineEdit* mail)
{
    // The edits are created as children of the dialog; adding them to this group's layout moves
    // them into the group box.
    auto* group = new QGroupBox(title, parent);
    auto* form = new QGridLayout(group);
    AddLabelledRow(form, QStringLiteral("ユーザID(FeLiCaID)"), id);
    AddLabelledRow(form, QStringLiteral("ユーザ名"), name);
    AddLabelledRow(form, QStringLiteral("メールアドレス"), mail);
    return group;
}

}  // namespace

// The base class is given the names for the new entry's fields; this class creates only the old
// user's fields and the rights controls.
CUserChangeDlg::CUserChangeDlg(QWidget* parent)
    : CCardEntryDlg(kTemplateId, {"newIdEdit", 1004, "newNameEdit", "newMailEdit"}, parent),
      m_oldIdEdit(NameControl(new QLineEdit(this), "oldIdEdit", 1006)),
      m_oldNameEdit(NameControl(new QLineEdit(this), "oldNameEdit", 1007)),
      m_oldMailEdit(NameControl(new QLineEdit(this), "oldMailEdit", 1011)),
      m_rightsLabel(NameControl(new QLabel(this), "rightsLabel", 1033)),
      m_adminButton(NameControl(new QPushButton(QStringLiteral("管理者"), this), "adminButton", 1031)),
      m_ordinaryButton(NameControl(new QPushButton(QStringLiteral("一般"), this), "ordinaryButton", 1032))
{
    setWindowTitle(QStringLiteral("ユーザ変更"));
    for (QLineEdit* edit : {m_oldIdEdit, m_oldNameEdit, m_oldMailEdit}) {
        edit->setReadOnly(true);
    }
    m_rightsLabel->setAlignment(Qt::AlignCenter);
    // Push-like radio buttons: one of the two is always down.
    auto* rights = new QButtonGroup(this);
    // Neither button is down yet; ShowStoredUser checks the one that fits the stored rights.
    for (QPushButton* button : {m_adminButton, m_ordinaryButton}) {
        button->setCheckable(true);
        rights->addButton(button);
    }
    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(registButton, &QPushButton::clicked, this, &CUserChangeDlg::OnRegist);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::UserSelect));
    QGroupBox* oldGroup = UserGroup(this, QStringLiteral("旧情報"), m_oldIdEdit, m_oldNameEdit, m_oldMailEdit);
    // UserGroup installs a QGridLayout, which the cast relies on, and fills three rows, so the
    // rights go into row 3 across both columns. The new group below does the same.
    static_cast<QGridLayout*>(oldGroup->layout())->addWidget(m_rightsLabel, 3, 0, 1, 2);
    layout->addWidget(oldGroup);
    layout->addWidget(new QLabel(QStringLiteral("▼"), this), 0, Qt::AlignHCenter);
    QGroupBox* newGroup = UserGroup(this, QStringLiteral("新情報"), m_cardIdEdit, m_nameEdit, m_mailEdit);
    auto* rightsRow = new QHBoxLayout;
    rightsRow->addStretch();
    rightsRow->addWidget(m_adminButton);
    rightsRow->addWidget(m_ordinaryButton);
    rightsRow->addStretch();
    static_cast<QGridLayout*>(newGroup->layout())->addLayout(rightsRow, 3, 0, 1, 2);
    layout->addWidget(newGroup);
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

void CUserChangeDlg::OnInitDialog()
{
    CCardEntryDlg::OnInitDialog();
    ShowStoredUser();
}

void CUserChangeDlg::ShowStoredUser()
{
    CDataStore store;
    std::string name;
    std::string mail;
    store.getUser(m_oldUserId, name, mail);
    // isAdmin answers 0 for an administrator, not for "no".
    const bool admin = store.isAdmin(m_oldUserId) == 0;
    m_oldIdEdit->setText(QString::fromStdString(m_oldUserId));
    m_oldNameEdit->setText(FromSjis(name));
    m_oldMailEdit->setText(FromSjis(mail));
    // The new name and mail start as the stored ones, so the user edits only what changes. The
    // card id field is not touched here.
    m_nameEdit->setText(FromSjis(name));
    m_mailEdit->setText(FromSjis(mail));
    m_rightsLabel->setText(admin ? QStringLiteral("管理者です") : QStringLiteral("一般です"));
    (admin ? m_adminButton : m_ordinaryButton)->setChecked(true);
}

void CUserChangeDlg::OnCancel() { done(ScreenCode::UserSelect); }

void CUserChangeDlg::OnRegist()
{
    // The timer stays stopped while the entry is checked and the questions are open. Every outcome
    // below runs on to SetTimer at the end; an early return would leave it stopped.
    KillTimer();
    UserEntry entry;
    const bool toAdmin = m_adminButton->isChecked();
    // The conditions run from left to right and the first refusal ends the attempt, so nothing is
    // written unless all of them hold.
    if (TakeEntry(kChangeCaption, entry) &&
        CMessageBox::Ask(this, QStringLiteral("この情報に変更しますか？"), kChangeCaption) &&
        ConfirmChange(entry.id, toAdmin)) {
        CDataStore store;
        if (ConfirmDistinctName(this, store, entry.name, {m_oldUserId, entry.id}, kChangeCaption)) {
            if (store.changeUser(m_oldUserId, entry.id, entry.name, entry.mail, toAdmin) == 0) {
                // The id has to be replaced before the reload, since ShowStoredUser reads the
                // record by it. The next press then compares the card with the new id.
                m_oldUserId = entry.id;
                ShowStoredUser();
                CMessageBox::Show(this, QStringLiteral("変更しました。"));
            } else {
                CMessageBox::Show(this, WriteFailedText(QStringLiteral("変更")), kChangeCaption);
            }
        }
    }
    SetTimer();
}

// Answers true when the change may go ahead. It writes nothing; false means that a check failed,
// after a message, or that the user declined a question.
bool CUserChangeDlg::ConfirmChange(const std::string& newId, bool toAdmin)
{
    CDataStore store;
    const bool cardChanged = newId != m_oldUserId;
    std::string holder;
    std::string holderMail;
    // The card is looked up only when the id differs. Otherwise the user's own record would be
    // found as the holder, and changing just a name would be refused.
    if (cardChanged && store.getUser(newId, holder, holderMail) == 0) {
        CMessageBox::Show(this,
                          QStringLiteral("このICカードは [%1]さんのカードとして登録されています。\n"
                                         "ほかのユーザのカードには変更できません。")
                              .arg(FromSjis(holder)),
                          kChangeCaption);
        return false;
    }
    // Unread rights are never taken for "not an administrator": the question would be skipped.
    const int admin = store.isAdmin(m_oldUserId);
    if (admin == kStoreReadFailed) {
        CMessageBox::Show(this, StoreReadFailedText(store), kChangeCaption);
        return false;
    }
    // Asked only when an administrator loses the rights; gaining them or keeping them needs no
    // extra question.
    if (admin == 0 && !toAdmin &&
        !CMessageBox::Ask(this, QStringLiteral("管理者でなくなりますが、よろしいでしょうか？"), kChangeCaption)) {
        return false;
    }
    // An unchanged card passes without a question. An administrator who becomes an ordinary user
    // on a new card therefore answers three: the general one in OnRegist, the one on rights and
    // this one.
    return !cardChanged ||
           CMessageBox::Ask(this,
                            QStringLiteral("ICカードが変更されています。旧のカードでアクセスできなくなりますが、"
                                           "よろしいでしょうか？"),
                            kChangeCaption);
}
