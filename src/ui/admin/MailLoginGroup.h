#pragma once
// The mailbox's login on the detail screen: the password (as before) or OAuth 2.0 with a provider
// preset, the provider's fields each preset needs (tenant id, issuer, endpoints, scope, client id,
// and the secret where the client type has one, shown masked like the passwords) and the sign-in
// panel. Choosing a preset here fills its servers; they and everything else are saved with the
// screen's "登録". A completed sign-in stores its refresh token at once, with the provider's
// settings it belongs to.

#include "ui/admin/OAuthPresets.h"

#include <QGroupBox>

class COAuthSignInPanel;
struct SignInRequest;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

class CMailLoginGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit CMailLoginGroup(QWidget* parent = nullptr);

    void Show(const FieldMap& settings);
    MailLogin Login() const;
    // This group's settings into `settings`: the logins' mechanisms, the provider's fields and
    // the servers of a preset chosen here. False, after telling the user, when a field is
    // missing or unusable.
    [[nodiscard]] bool Take(FieldMap& settings);

signals:
    // The administrator chose a login (not the stored one being shown).
    void LoginChosen(MailLogin login);

private:
    void OnLoginChosen();
    void ShowFieldsOf(MailLogin login);
    // The provider's fields as settings, checked; false after telling the user.
    [[nodiscard]] bool TakeProvider(FieldMap& settings);
    bool StartSignIn(SignInRequest& request);
    void FillEndpoints(const OAuthProvider& provider);
    bool KeepTokens(const OAuthProvider& provider, const TokenAnswer& tokens);
    void Refuse(const QString& text, QLineEdit* field);

    QComboBox* m_login;
    QGridLayout* m_fields;
    QLineEdit* m_tenant;
    QLineEdit* m_issuer;
    QLineEdit* m_authorizeUrl;
    QLineEdit* m_deviceUrl;
    QLineEdit* m_tokenUrl;
    QLineEdit* m_scope;
    QLineEdit* m_clientId;
    QLineEdit* m_clientSecret;
    QLabel* m_servers;
    COAuthSignInPanel* m_panel;
    std::string m_storedMechanism;  // of POP3, kept when the provider takes either
    bool m_serversChosen = false;   // a preset's servers wait for "登録"
    FieldMap m_signInSettings;      // the provider's settings of the running sign-in
};
