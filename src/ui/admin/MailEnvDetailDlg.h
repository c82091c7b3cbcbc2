#pragma once
// CMailEnvDetailDlg (147): the ports, the protection of the connections and separate SMTP and POP3
// accounts, on top of the mail environment screen. Shows what is stored (viewing never wipes a
// credential); "POP認証と同じアカウントを使用する" makes the SMTP account a copy of the POP3 one when
// saving. A line warns when an account would go to a server unencrypted. The mailbox logs in with
// its password or through an OAuth 2.0 provider (CMailLoginGroup); a provider preset fills its
// servers, ports and protection. "テスト送信" and "受信テスト" try the settings as they stand here
// and on the screen beneath, saved or not.

#include "ui/admin/MailLoginGroup.h"
#include "ui/admin/MailSecurityChoice.h"
#include "ui/common/BaseDialog.h"

#include <utility>

class CPortSpinBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CMailEnvDetailDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 147;

    explicit CMailEnvDetailDlg(QWidget* parent = nullptr);

    // The settings the latest "登録" wrote; empty while nothing was written.
    const FieldMap& SavedSettings() const { return m_saved; }
    // The settings as the screen beneath holds them, for the tests; the stored ones when not given.
    void SetScreenSettings(FieldMap settings) { m_screenSettings = std::move(settings); }

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    // The controls of one server: its port, protection and account.
    struct ServerSection {
        const char* keyPrefix;  // of its settings: "mail_smtp_", "mail_pop_"
        MailServerKind kind;
        CPortSpinBox* port;
        CMailSecurityChoice* security;
        QLineEdit* account;
        QLineEdit* password;
        QLabel* warning;
    };

    QGroupBox* BuildServerGroup(ServerSection& section, const QString& title, const QString& authTitle,
                                QWidget* authTop);
    void OnSecurityChosen(ServerSection& section);
    // A preset's ports and protection.
    void OnLoginChosen(MailLogin login);
    // The passwords are used only by the password login.
    void EnablePasswords();
    void UpdateWarnings();
    void OnRegist();
    // This screen's fields into `settings`, the SMTP account a copy of the POP3 one when the box
    // says so. False, after telling the user, when a text has no code page 932 form.
    [[nodiscard]] bool TakeFields(FieldMap& settings);

    QCheckBox* m_sameAccountCheck;
    ServerSection m_smtp;
    ServerSection m_pop;
    CMailLoginGroup* m_login;
    FieldMap m_saved;
    FieldMap m_screenSettings;
};
