/*
 * Edits the basic mail settings in labelled fields and writes them to the store. OnInitDialog
 * fills the fields from the stored settings; from then on they are the working copy, and
 * TakeScreen turns them back into a FieldMap. Saving, the mail tests and the detail screen go
 * through it, so a text it refuses stops a save or a test. A CardWait result from the detail
 * screen closes this one with the same code.
 */
#include "ui/admin/MailEnvDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailTestDlg.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kSettingsCaption = QStringLiteral("諸設定");

}  // namespace

CMailEnvDlg::CMailEnvDlg(QWidget* parent) : CBaseDialog(kTemplateId, parent), m_edits(this)
{
    setWindowTitle(QStringLiteral("メール環境設定"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    auto* form = new QGridLayout;
    m_edits.Add(form, {{"mail_user", "nameEdit", 1009, "管理者名"},
                       {"mail_address", "addressEdit", 1010, "管理者メールアドレス"},
                       {"mail_smtp_ip", "smtpServerEdit", 1047, "SMTPサーバ名"},
                       {"mail_pop_ip", "popServerEdit", 1019, "POPサーバ名"},
                       {"mail_pop_acount", "accountEdit", 1025, "アカウント（ユーザ）"},
                       {"mail_pop_password", "passwordEdit", 1026, "パスワード"}});
    m_edits.Edit("mail_pop_password")->setEchoMode(QLineEdit::Password);
    m_edits.Edit("mail_address")->setMinimumWidth(240);
    layout->addLayout(form);
    auto* detailButton = NameControl(new QPushButton(QStringLiteral("詳細"), this), "detailButton", 1004);
    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(detailButton, &QPushButton::clicked, this, &CMailEnvDlg::OnDetail);
    connect(registButton, &QPushButton::clicked, this, &CMailEnvDlg::OnRegist);
    layout->addWidget(detailButton, 0, Qt::AlignRight);
    // The map starts from the stored settings, so values with no field here, such as the ports,
    // reach the test as saved, with the typed fields laid over them. A refused text ends the click
    // without a test.
    layout->addLayout(MakeMailTestButtons(this, [this](MailTestKind kind) {
        FieldMap settings = ReadSettings();
        if (TakeScreen(settings)) {
            RunMailTest(this, kind, std::move(settings));
        }
    }));
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

void CMailEnvDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_edits.Show(ReadSettings());
}

void CMailEnvDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CMailEnvDlg::OnDetail()
{
    CMailEnvDetailDlg detail(this);
    // Its tests go with the servers and address typed here, saved or not.
    FieldMap screen = ReadSettings();
    // A refused text does not keep the detail screen from opening; its tests then use the stored
    // settings.
    if (TakeScreen(screen)) {
        detail.SetScreenSettings(std::move(screen));
    }
    // CardWait is passed on to whoever opened this screen, and the refresh below is skipped
    // because the screen is closing.
    if (detail.exec() == ScreenCode::CardWait) {
        done(ScreenCode::CardWait);
        return;
    }
    // The detail screen may have stored the account this screen shows; saving here must not put
    // the old one back. Everything else stays as typed, saved or not.
    m_edits.Refresh(detail.SavedSettings());
}

void CMailEnvDlg::OnRegist()
{
    if (m_edits.Edit("mail_address")->text().isEmpty()) {
        if (!CMessageBox::Ask(this,
                              QStringLiteral("管理者メールアドレスが入力されていません。\n\n"
                                             "このまま登録すると、既読通知機能がクリアされますが、よろしいでしょうか"),
                              kSettingsCaption)) {
            return;
        }
        // Filled in before the name check below, so a blank name cannot stop a save the user has
        // just confirmed.
        m_edits.Edit("mail_user")->setText(QStringLiteral("伝言板管理者"));
        // Clearing the fields is enough: TakeScreen reads them next and copies the emptied POP3
        // account to SMTP.
        for (const char* key : {"mail_smtp_ip", "mail_pop_ip", "mail_pop_acount", "mail_pop_password"}) {
            m_edits.Edit(key)->clear();
        }
    }
    if (m_edits.Edit("mail_user")->text().isEmpty()) {
        CMessageBox::Show(this, QStringLiteral("管理者名が入力されていません"), kSettingsCaption);
        return;
    }
    // Starts empty, unlike the map for the tests: only this screen's fields and the SMTP copies go
    // to SaveSettings, not the detail screen's ports and protection.
    FieldMap settings;
    if (TakeScreen(settings)) {
        SaveSettings(this, settings, kSettingsCaption);
    }
}

bool CMailEnvDlg::TakeScreen(FieldMap& settings)
{
    // Take has to come first, as the copies below read the values it put into the map.
    if (!m_edits.Take(this, settings, kSettingsCaption)) {
        return false;
    }
    // The one account of this screen serves both servers.
    settings["mail_smtp_acount"] = settings["mail_pop_acount"];
    settings["mail_smtp_password"] = settings["mail_pop_password"];
    return true;
}
