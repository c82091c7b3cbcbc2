/*
 * Edits how the mailbox logs in and turns the choice into settings. Show loads the stored values,
 * OnLoginChosen reacts to the user's choice, and Take checks the fields and writes them into the
 * caller's map for saving. Signing in runs beside this: the panel calls StartSignIn, FillEndpoints
 * and KeepTokens, and the last one writes to the store itself. TakeProvider is shared by both
 * paths, so they apply the same checks. m_serversChosen links a choice to the next Take, and
 * m_signInSettings links the start of a sign-in to its tokens.
 */
#include "ui/admin/MailLoginGroup.h"

#include "mail/MailTokens.h"
#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/admin/OAuthSignInPanel.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kSettingsCaption = QStringLiteral("諸設定");
constexpr const char* kDefaultMechanism = "xoauth2";

QString SecurityName(const char* security)
{
    // Compared as a string_view because == on two const char pointers would compare addresses.
    // Values other than "tls" read as STARTTLS.
    return std::string_view(security) == "tls" ? QStringLiteral("SSL/TLS") : QStringLiteral("STARTTLS");
}

QString ServerText(const PresetServer& server)
{
    return QStringLiteral("%1:%2 (%3)").arg(QString::fromLatin1(server.host)).arg(server.port).arg(SecurityName(server.security));
}

// Surrounding spaces, common in pasted ids and addresses, are dropped. The client secret does not
// go through here, as a space may be part of it.
std::string Typed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

// The label of a field of the grid: the one whose buddy it is.
QLabel* LabelOf(QWidget* field)
{
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>()) {
        if (label->buddy() == field) {
            return label;
        }
    }
    return nullptr;
}

// Hides the label together with its field, so no caption is left beside an empty cell. A field
// without a buddy label is handled alone.
void ShowRow(QWidget* field, bool visible)
{
    field->setVisible(visible);
    if (QLabel* label = LabelOf(field)) {
        label->setVisible(visible);
    }
}

}  // namespace

// The grid is created without a parent and gets its owner when it is added to the box's layout
// below. The panel's callbacks capture this object, which is also the panel's parent.
CMailLoginGroup::CMailLoginGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("メールボックスのログイン"), parent),
      m_login(NameControl(new QComboBox(this), "loginCombo", 1090)),
      m_fields(new QGridLayout),
      m_tenant(NameControl(new QLineEdit(this), "tenantEdit", 1091)),
      m_issuer(NameControl(new QLineEdit(this), "issuerEdit", 1092)),
      m_authorizeUrl(NameControl(new QLineEdit(this), "authorizeUrlEdit", 1093)),
      m_deviceUrl(NameControl(new QLineEdit(this), "deviceUrlEdit", 1094)),
      m_tokenUrl(NameControl(new QLineEdit(this), "tokenUrlEdit", 1095)),
      m_scope(NameControl(new QLineEdit(this), "scopeEdit", 1096)),
      m_clientId(NameControl(new QLineEdit(this), "clientIdEdit", 1097)),
      m_clientSecret(NameControl(new QLineEdit(this), "clientSecretEdit", 1098)),
      m_servers(NameControl(new QLabel(this), "presetServersLabel", 1099)),
      m_panel(new COAuthSignInPanel([this](SignInRequest& request) { return StartSignIn(request); },
                                    [this](const OAuthProvider& provider) { FillEndpoints(provider); },
                                    [this](const OAuthProvider& provider, const TokenAnswer& tokens) {
                                        return KeepTokens(provider, tokens);
                                    },
                                    this))
{
    // The login is kept as item data, so Login does not depend on the order of the entries.
    // Filling comes before the connect below, because the first item added changes the current
    // index and would count as a choice by the user.
    for (const MailLoginChoice& choice : MailLoginChoices()) {
        m_login->addItem(QString::fromUtf8(choice.label), static_cast<int>(choice.login));
    }
    m_clientSecret->setEchoMode(QLineEdit::Password);
    m_tenant->setPlaceholderText(QString::fromLatin1(kDefaultTenant));
    m_issuer->setPlaceholderText(QStringLiteral("https://…（エンドポイントを自動で読み込みます）"));
    m_servers->setWordWrap(true);
    AddLabelledRow(m_fields, QStringLiteral("ログイン方法"), m_login);
    AddLabelledRow(m_fields, QStringLiteral("テナントID"), m_tenant);
    AddLabelledRow(m_fields, QStringLiteral("発行者(issuer)"), m_issuer);
    AddLabelledRow(m_fields, QStringLiteral("認可エンドポイント"), m_authorizeUrl);
    AddLabelledRow(m_fields, QStringLiteral("デバイス認可エンドポイント"), m_deviceUrl);
    AddLabelledRow(m_fields, QStringLiteral("トークンエンドポイント"), m_tokenUrl);
    AddLabelledRow(m_fields, QStringLiteral("スコープ"), m_scope);
    AddLabelledRow(m_fields, QStringLiteral("クライアントID"), m_clientId);
    AddLabelledRow(m_fields, QStringLiteral("クライアントシークレット"), m_clientSecret);
    m_fields->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_fields);
    layout->addWidget(m_servers);
    layout->addWidget(m_panel);
    connect(m_login, &QComboBox::currentIndexChanged, this, &CMailLoginGroup::OnLoginChosen);
    ShowFieldsOf(MailLogin::Password);
}

MailLogin CMailLoginGroup::Login() const { return static_cast<MailLogin>(m_login->currentData().toInt()); }

void CMailLoginGroup::Show(const FieldMap& settings)
{
    // Kept because no control shows the mechanism; Take needs it to preserve one for
    // MailLogin::Other.
    m_storedMechanism = FieldValue(settings, "mail_pop_auth");
    m_tenant->setText(SettingText(settings, "mail_oauth_tenant"));
    m_issuer->setText(SettingText(settings, "mail_oauth_issuer"));
    m_authorizeUrl->setText(SettingText(settings, "mail_oauth_authorize_url"));
    m_deviceUrl->setText(SettingText(settings, "mail_oauth_device_url"));
    m_tokenUrl->setText(SettingText(settings, "mail_oauth_token_url"));
    m_scope->setText(SettingText(settings, "mail_oauth_scope"));
    m_clientId->setText(SettingText(settings, "mail_oauth_client_id"));
    m_clientSecret->setText(SettingText(settings, "mail_oauth_client_secret"));
    const MailLogin login = StoredMailLogin(settings);
    {
        // Without the blocker, selecting the stored login would run OnLoginChosen, which announces
        // a choice and marks the preset's servers for saving, over the servers already stored.
        const QSignalBlocker quiet(m_login);
        m_login->setCurrentIndex(m_login->findData(static_cast<int>(login)));
    }
    // Has to come before ShowFieldsOf, which reads the flag to show or hide the server notice.
    m_serversChosen = false;
    ShowFieldsOf(login);
}

void CMailLoginGroup::OnLoginChosen()
{
    const MailLoginChoice& choice = ChoiceOf(Login());
    // A choice with no POP3 host brings no servers, so Take leaves the ones in the map alone.
    // Going from a preset to such a choice also cancels the servers that were waiting.
    m_serversChosen = choice.pop.host[0] != '\0';
    ShowFieldsOf(choice.login);
    emit LoginChosen(choice.login);
}

// Only visibility changes here; hidden fields keep their text, so switching back and forth loses
// nothing typed. TakeProvider decides by the same flags of the choice which texts count.
void CMailLoginGroup::ShowFieldsOf(MailLogin login)
{
    const MailLoginChoice& choice = ChoiceOf(login);
    const bool oauth = login != MailLogin::Password;
    ShowRow(m_tenant, choice.usesTenant);
    for (QLineEdit* typed : {m_issuer, m_authorizeUrl, m_deviceUrl, m_tokenUrl, m_scope}) {
        ShowRow(typed, choice.typedEndpoints);
    }
    ShowRow(m_clientId, oauth);
    ShowRow(m_clientSecret, choice.usesSecret);
    m_servers->setText(m_serversChosen ? QStringLiteral("「登録」で受信サーバを %1、送信サーバを %2 にします。")
                                             .arg(ServerText(choice.pop), ServerText(choice.smtp))
                                       : QString());
    m_servers->setVisible(m_serversChosen);
    m_panel->setVisible(oauth);
}

void CMailLoginGroup::Refuse(const QString& text, QLineEdit* field)
{
    // The message comes first, so that the cursor is in the field once the box is closed.
    CMessageBox::Show(this, text, kSettingsCaption);
    field->setFocus();
}

bool CMailLoginGroup::Take(FieldMap& settings)
{
    const MailLogin login = Login();
    // Microsoft 365 takes only XOAUTH2; other providers keep a mechanism chosen by hand.
    const std::string mechanism = login == MailLogin::Password ? std::string()
                                  : login == MailLogin::Other && TokenMechanism(m_storedMechanism)
                                      ? m_storedMechanism
                                      : std::string(kDefaultMechanism);
    settings["mail_pop_auth"] = mechanism;
    settings["mail_smtp_auth"] = mechanism;
    // A password login writes just the two empty mechanisms; provider settings already in the map
    // stay as they are.
    if (login == MailLogin::Password) {
        return true;
    }
    // Checked here and not in TakeProvider, because a sign-in may start with the issuer alone and
    // get this endpoint from it. Saving has no such step and needs the endpoint already filled in.
    if (login == MailLogin::Other && Typed(m_tokenUrl).empty()) {
        Refuse(QStringLiteral("トークンエンドポイントを入力するか、発行者(issuer)を入力してサインインしてください"), m_tokenUrl);
        return false;
    }
    if (!TakeProvider(settings)) {
        return false;
    }
    // True only if a preset was chosen since the last Show. Opening a stored preset and saving it
    // therefore keeps servers that were edited by hand.
    if (m_serversChosen) {
        const MailLoginChoice& choice = ChoiceOf(login);
        settings["mail_pop_ip"] = choice.pop.host;
        settings["mail_smtp_ip"] = choice.smtp.host;
    }
    return true;
}

// Stops at the first unusable field. The secret is checked last, after the other settings are
// written, so on false the map may be half filled and the caller has to drop it.
bool CMailLoginGroup::TakeProvider(FieldMap& settings)
{
    const MailLoginChoice& choice = ChoiceOf(Login());
    const std::string tenant = Typed(m_tenant);
    if (choice.usesTenant && !IsValidTenant(tenant)) {
        Refuse(QStringLiteral("テナントIDが正しくありません。ディレクトリ(テナント)IDかドメイン名を入力してください"), m_tenant);
        return false;
    }
    if (Typed(m_clientId).empty()) {
        Refuse(QStringLiteral("クライアントIDを入力してください"), m_clientId);
        return false;
    }
    if (choice.typedEndpoints) {
        for (QLineEdit* address : {m_issuer, m_authorizeUrl, m_deviceUrl, m_tokenUrl}) {
            // Empty addresses pass, since not all of them are needed; whether enough are given is
            // for Take and StartSignIn to decide.
            if (!Typed(address).empty() && !IsSafeEndpoint(Typed(address))) {
                Refuse(QStringLiteral("アドレスは https:// で始めてください"), address);
                return false;
            }
        }
    }
    const OAuthProvider typed{Typed(m_authorizeUrl), Typed(m_deviceUrl), Typed(m_tokenUrl), Typed(m_clientId),
                              choice.usesSecret ? m_clientSecret->text().toStdString() : std::string(), Typed(m_scope)};
    // What is stored comes from this result, not straight from the fields, so a preset can supply
    // values for fields that are hidden.
    const OAuthProvider provider = PresetProvider(choice.login, tenant, typed);
    settings["mail_oauth_provider"] = choice.setting;
    settings["mail_oauth_authorize_url"] = provider.authorizationEndpoint;
    settings["mail_oauth_device_url"] = provider.deviceAuthorizationEndpoint;
    settings["mail_oauth_token_url"] = provider.tokenEndpoint;
    settings["mail_oauth_scope"] = provider.scope;
    settings["mail_oauth_client_id"] = provider.clientId;
    // Written even when the choice does not use it, so that a tenant or issuer of an earlier
    // provider does not stay behind in the store.
    settings["mail_oauth_tenant"] = choice.usesTenant ? tenant : std::string();
    settings["mail_oauth_issuer"] = choice.typedEndpoints ? Typed(m_issuer) : std::string();
    // The secret may hold any character: it has to have a code page 932 form like the passwords.
    return TakeSetting(this, settings, "mail_oauth_client_secret", QString::fromStdString(provider.clientSecret),
                       kSettingsCaption);
}

bool CMailLoginGroup::StartSignIn(SignInRequest& request)
{
    FieldMap settings;
    if (!TakeProvider(settings)) {
        return false;
    }
    // Built from the checked settings instead of the fields, so the sign-in runs with the values
    // that KeepTokens will store.
    request.provider = OAuthProviderFromSettings(settings);
    // Typed endpoints win; with none, the issuer's discovery document gives them.
    request.issuer = request.provider.tokenEndpoint.empty() ? FieldValue(settings, "mail_oauth_issuer") : std::string();
    // Example: with a token endpoint typed, the issuer is left empty and this passes; with only an
    // issuer it passes too; with neither there is nowhere to sign in.
    if (request.provider.tokenEndpoint.empty() && request.issuer.empty()) {
        Refuse(QStringLiteral("発行者(issuer)か、エンドポイントを入力してください"), m_issuer);
        return false;
    }
    // Saved last, so a refused start leaves the previous snapshot alone. KeepTokens uses this
    // copy, so edits made while the sign-in runs do not get mixed with its tokens.
    m_signInSettings = std::move(settings);
    return true;
}

// Puts the endpoints into the fields as if typed, so a later Take finds the token endpoint it
// requires for MailLogin::Other.
void CMailLoginGroup::FillEndpoints(const OAuthProvider& provider)
{
    m_authorizeUrl->setText(QString::fromStdString(provider.authorizationEndpoint));
    m_deviceUrl->setText(QString::fromStdString(provider.deviceAuthorizationEndpoint));
    m_tokenUrl->setText(QString::fromStdString(provider.tokenEndpoint));
}

bool CMailLoginGroup::KeepTokens(const OAuthProvider& provider, const TokenAnswer& tokens)
{
    // The refresh token is good only with the client and endpoints it was issued to: they are
    // stored with it, in the same write.
    FieldMap change = m_signInSettings;
    // The snapshot may hold empty endpoints when only an issuer was given, so those the sign-in
    // really used replace them.
    change["mail_oauth_authorize_url"] = provider.authorizationEndpoint;
    change["mail_oauth_device_url"] = provider.deviceAuthorizationEndpoint;
    change["mail_oauth_token_url"] = provider.tokenEndpoint;
    // merge adds only keys that are not in the map yet, so it cannot replace the provider settings
    // gathered above. The snapshot holds no mechanism or server; those wait for Take.
    change.merge(SignedInSettings(tokens.refreshToken));
    CDataStore store;
    store.setDefault(change);
    // On failure the access token is not handed over, so the keeper does not run on a sign-in
    // whose refresh token was never stored.
    if (store.LastOperationFailed()) {
        return false;
    }
    SharedTokenKeeper(provider)->Accept(tokens.accessToken, tokens.expiresIn);
    return true;
}
