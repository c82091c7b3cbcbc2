/*
 * Edits the SMTP and POP3 server settings together with the way of logging in. Each server is a
 * ServerSection with its widgets and key prefix, so the same code loads, checks and collects both.
 * OnInitDialog fills the widgets from the store; registering and the mail test both collect them
 * again through TakeFields. The chosen login decides whether the passwords can be edited, and
 * every change of security, account or shared account brings the warnings up to date.
 */
#include "ui/admin/MailEnvDetailDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/admin/MailTestDlg.h"
#include "ui/admin/PortSpinBox.h"
#include "ui/common/Controls.h"
#include "ui/common/ScreenCodes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kSettingsCaption = QStringLiteral("諸設定");

// The prefix ends in an underscore, so "mail_smtp_" and "port" give "mail_smtp_port".
std::string Key(const char* prefix, const char* name) { return std::string(prefix) + name; }

}  // namespace

CMailEnvDetailDlg::CMailEnvDetailDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_sameAccountCheck(NameControl(new QCheckBox(QStringLiteral("POP認証と同じアカウントを使用する"), this),
                                     "sameAccountCheck", 1052)),
      m_smtp{"mail_smtp_", MailServerKind::Smtp,
             NameControl(new CPortSpinBox(this), "smtpPortEdit", 1048),
             NameControl(new CMailSecurityChoice(this), "smtpSecurityCombo", 1070),
             NameControl(new QLineEdit(this), "smtpAccountEdit", 1050),
             NameControl(new QLineEdit(this), "smtpPasswordEdit", 1051),
             NameControl(new QLabel(this), "smtpWarningLabel", 1072)},
      m_pop{"mail_pop_", MailServerKind::Pop3,
            NameControl(new CPortSpinBox(this), "popPortEdit", 1020),
            NameControl(new CMailSecurityChoice(this), "popSecurityCombo", 1071),
            NameControl(new QLineEdit(this), "popAccountEdit", 1025),
            NameControl(new QLineEdit(this), "popPasswordEdit", 1026),
            NameControl(new QLabel(this), "popWarningLabel", 1073)},
      m_login(new CMailLoginGroup(this))
{
    setWindowTitle(QStringLiteral("メール環境詳細設定"));
    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(registButton, &QPushButton::clicked, this, &CMailEnvDetailDlg::OnRegist);
    connect(m_sameAccountCheck, &QCheckBox::toggled, this, &CMailEnvDetailDlg::UpdateWarnings);
    connect(m_login, &CMailLoginGroup::LoginChosen, this, &CMailEnvDetailDlg::OnLoginChosen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    // The login beside the servers: with a sign-in's code and QR code the screen still fits a
    // 768-pixel display.
    auto* servers = new QVBoxLayout;
    servers->addWidget(BuildServerGroup(m_smtp, QStringLiteral("送信用メールサーバ(SMTP)を指定して送信する"),
                                        QStringLiteral("SMTP認証"), m_sameAccountCheck));
    servers->addWidget(BuildServerGroup(m_pop, QStringLiteral("受信用メールサーバ(POP3)を指定して受信する"),
                                        QStringLiteral("POP認証"), nullptr));
    servers->addStretch();
    auto* login = new QVBoxLayout;
    login->addWidget(m_login);
    login->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(servers);
    columns->addLayout(login);
    layout->addLayout(columns);
    layout->addLayout(MakeMailTestButtons(this, [this](MailTestKind kind) {
        // The test lays the fields over a full set of settings, so it tries what is on the screen
        // now, registered or not. The map is handed over only when every field could be taken.
        FieldMap settings = m_screenSettings.empty() ? ReadSettings() : m_screenSettings;
        if (TakeFields(settings)) {
            RunMailTest(this, kind, std::move(settings));
        }
    }));
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

// Puts the section's widgets, made in the constructor, into a titled group and connects them.
// authTop is an extra widget above the account, or nullptr for none.
QGroupBox* CMailEnvDetailDlg::BuildServerGroup(ServerSection& section, const QString& title, const QString& authTitle,
                                               QWidget* authTop)
{
    auto* group = new QGroupBox(title, this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* portRow = new QGridLayout;
    AddLabelledRow(portRow, QStringLiteral("ポート番号"), section.port);
    auto* securityLabel = new QLabel(QStringLiteral("暗号化"), group);
    securityLabel->setBuddy(section.security);
    // The port took columns 0 and 1 of row 0, the first row of an empty grid, so the security
    // choice continues in columns 2 and 3.
    portRow->addWidget(securityLabel, 0, 2);
    portRow->addWidget(section.security, 0, 3);
    portRow->setColumnStretch(3, 1);
    groupLayout->addLayout(portRow);
    section.warning->setText(QStringLiteral("暗号化しないため、アカウントとパスワードが読み取られるおそれがあります。"));
    section.warning->setStyleSheet(QStringLiteral("color: #c00000;"));
    section.warning->setWordWrap(true);
    groupLayout->addWidget(section.warning);

    auto* auth = new QGroupBox(authTitle, group);
    auto* authLayout = new QVBoxLayout(auth);
    if (authTop != nullptr) {
        authLayout->addWidget(authTop);
    }
    auto* form = new QGridLayout;
    AddLabelledRow(form, QStringLiteral("アカウント"), section.account);
    AddLabelledRow(form, QStringLiteral("パスワード"), section.password);
    section.password->setEchoMode(QLineEdit::Password);
    authLayout->addLayout(form);
    groupLayout->addWidget(auth);

    // The lambda keeps a reference to the section, so the section must live as long as the dialog:
    // pass a member, not a local.
    connect(section.security, &QComboBox::currentIndexChanged, this, [this, &section] { OnSecurityChosen(section); });
    connect(section.account, &QLineEdit::textChanged, this, &CMailEnvDetailDlg::UpdateWarnings);
    return group;
}

void CMailEnvDetailDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    const FieldMap settings = ReadSettings();
    for (ServerSection* section : {&m_smtp, &m_pop}) {
        section->port->SetPortText(FieldValue(settings, Key(section->keyPrefix, "port")));
        {
            // Showing the stored choice suggests no port; only a choice made here does.
            const QSignalBlocker quiet(section->security);
            // The blocked signal would also have updated the warnings; EnablePasswords does that
            // at the end of this method.
            section->security->SetSetting(FieldValue(settings, Key(section->keyPrefix, "security")));
        }
        // The key is spelled "acount" here and in TakeFields; the two must stay alike, or a saved
        // account is not found again.
        section->account->setText(SettingText(settings, Key(section->keyPrefix, "acount")));
        section->password->setText(SettingText(settings, Key(section->keyPrefix, "password")));
    }
    // The check mark is worked out from the loaded fields, so both sections must be filled first.
    // Two empty accounts with empty passwords count as the same.
    m_sameAccountCheck->setChecked(m_pop.account->text() == m_smtp.account->text() &&
                                   m_pop.password->text() == m_smtp.password->text());
    // The login is shown before EnablePasswords, which asks it for the current choice.
    m_login->Show(settings);
    EnablePasswords();
}

void CMailEnvDetailDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CMailEnvDetailDlg::OnSecurityChosen(ServerSection& section)
{
    // A port already entered is kept: with 2525 in the field, another security choice changes only
    // the warnings.
    if (section.port->IsEmpty()) {
        section.port->setValue(section.security->SuggestedPort(section.kind));
    }
    UpdateWarnings();
}

void CMailEnvDetailDlg::OnLoginChosen(MailLogin login)
{
    const MailLoginChoice& choice = ChoiceOf(login);
    for (auto [section, server] : {std::pair{&m_smtp, &choice.smtp}, std::pair{&m_pop, &choice.pop}}) {
        // Port 0 marks a login that prescribes nothing for this server, so its fields stay as they
        // are.
        if (server->port != 0) {
            // The security goes first: its change can put a suggested port into an empty field,
            // and the login's own port must be the one that remains.
            section->security->SetSetting(server->security);
            section->port->setValue(server->port);
        }
    }
    EnablePasswords();
}

void CMailEnvDetailDlg::EnablePasswords()
{
    // A disabled password keeps its text, and TakeFields still reads it.
    for (ServerSection* section : {&m_smtp, &m_pop}) {
        section->password->setEnabled(m_login->Login() == MailLogin::Password);
    }
    UpdateWarnings();
}

void CMailEnvDetailDlg::UpdateWarnings()
{
    // With the shared account checked, the POP account is the one SMTP will use. If the SMTP
    // account is empty and the POP account is filled, an unencrypted SMTP connection therefore
    // still gets its warning.
    const QString smtpAccount = m_sameAccountCheck->isChecked() ? m_pop.account->text() : m_smtp.account->text();
    m_smtp.warning->setVisible(m_smtp.security->IsUnencrypted() && !smtpAccount.isEmpty());
    m_pop.warning->setVisible(m_pop.security->IsUnencrypted() && !m_pop.account->text().isEmpty());
}

void CMailEnvDetailDlg::OnRegist()
{
    // Copied into the fields, so that the screen shows what is stored. This also replaces a
    // leftover SMTP text before TakeFields tries to convert it.
    if (m_sameAccountCheck->isChecked()) {
        m_smtp.account->setText(m_pop.account->text());
        m_smtp.password->setText(m_pop.password->text());
    }
    // Starts empty, unlike the map of the mail test, so only what TakeFields puts in is written.
    FieldMap settings;
    if (TakeFields(settings) && SaveSettings(this, settings, kSettingsCaption)) {
        // Set only after a successful write; a later failure leaves the earlier value in place.
        m_saved = std::move(settings);
    }
}

// Collects the screen into the map and leaves keys it does not set as they were. A text that
// cannot be converted stops it halfway, so the callers drop the map on false.
bool CMailEnvDetailDlg::TakeFields(FieldMap& settings)
{
    for (const ServerSection* section : {&m_smtp, &m_pop}) {
        settings[Key(section->keyPrefix, "port")] = section->port->PortText();
        settings[Key(section->keyPrefix, "security")] = section->security->Setting();
        if (!TakeSetting(this, settings, Key(section->keyPrefix, "acount"), section->account->text(),
                         kSettingsCaption) ||
            !TakeSetting(this, settings, Key(section->keyPrefix, "password"), section->password->text(),
                         kSettingsCaption)) {
            return false;
        }
    }
    // Needed besides the copy in OnRegist, because the mail test comes here directly, with the
    // SMTP fields still holding their own text.
    if (m_sameAccountCheck->isChecked()) {
        settings["mail_smtp_acount"] = settings["mail_pop_acount"];
        settings["mail_smtp_password"] = settings["mail_pop_password"];
    }
    // The login is taken only once all four texts are converted, and its answer decides the
    // result.
    return m_login->Take(settings);
}
