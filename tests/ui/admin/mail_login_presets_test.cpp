// The mailbox's login on the detail screen (147): each OAuth 2.0 preset fills its servers and
// endpoints and is saved with "登録"; fields a provider cannot work with are refused; the
// password login stays as it was.

#include "AdminTestSupport.h"

#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailSecurityChoice.h"
#include "ui/admin/OAuthPresets.h"

#include <QComboBox>
#include <QSpinBox>

#include <ostream>

namespace {

// One login choice with the text to type, what the fields must show afterwards and what must be
// stored. An empty tenant or secret has two meanings in the test: nothing is typed, and the field
// must be invisible.
struct PresetCase {
    const char* name;
    MailLogin login;
    const char* tenant;  // typed when the preset asks for one
    const char* secret;  // typed when the preset asks for one
    // What the screen shows after the choice: ports and protection.
    int popPort, smtpPort;
    const char* popSecurity;
    const char* smtpSecurity;
    // What "登録" stores.
    const char* stored;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const PresetCase& c, std::ostream* out) { *out << c.name; }
};

// The order matters: the `stored` text of each case lists its values in the same order, so a key
// added here needs a value at the same place in all of them.
const char* const kStoredKeys[] = {"mail_pop_auth",         "mail_smtp_auth",       "mail_pop_ip",
                                   "mail_smtp_ip",          "mail_oauth_provider",  "mail_oauth_device_url",
                                   "mail_oauth_token_url",  "mail_oauth_scope",     "mail_oauth_client_secret"};

class MailLoginPresetTest : public AdminScreenTest, public testing::WithParamInterface<PresetCase> {
protected:
    std::string StoredLogin()
    {
        std::string text;
        for (const char* key : kStoredKeys) {
            text += Setting(key) + "|";
        }
        return text;
    }

    // Picks the entry by its data and not by its position, so the order of the list may change.
    // findData gives -1 for a login the list lacks, which would leave nothing selected.
    static void Choose(QWidget* dlg, MailLogin login)
    {
        auto* combo = Find<QComboBox>(dlg, "loginCombo");
        combo->setCurrentIndex(combo->findData(static_cast<int>(login)));
    }
};

TEST_P(MailLoginPresetTest, ChoosingFillsTheServersAndRegistSavesThem)
{
    const PresetCase& c = GetParam();
    // Starts from a complete password setup on other servers. The OAuth presets must replace these
    // ports and servers, while the Password case must keep 110, 25 and both example.jp names.
    ASSERT_EQ(m_store->setDefault({{"mail_pop_port", "110"}, {"mail_pop_security", "none"}, {"mail_smtp_port", "25"},
                                   {"mail_pop_ip", "pop.example.jp"}, {"mail_smtp_ip", "smtp.example.jp"},
                                   {"mail_pop_acount", "board@example.jp"}}),
              -1);
    auto dlg = Open<CMailEnvDetailDlg>();
    // The login is chosen before anything is typed, because the choice fills the fields and
    // decides which of them are shown.
    Choose(dlg.get(), c.login);
    Type(dlg.get(), "clientIdEdit", QStringLiteral("00000000-aaaa-bbbb-cccc-000000000000"));
    if (*c.tenant != '\0') {
        Type(dlg.get(), "tenantEdit", QString::fromLatin1(c.tenant));
    }
    if (*c.secret != '\0') {
        Type(dlg.get(), "clientSecretEdit", QString::fromLatin1(c.secret));
    }
    EXPECT_EQ(Find<QSpinBox>(dlg.get(), "popPortEdit")->value(), c.popPort);
    EXPECT_EQ(Find<QSpinBox>(dlg.get(), "smtpPortEdit")->value(), c.smtpPort);
    EXPECT_EQ(Find<CMailSecurityChoice>(dlg.get(), "popSecurityCombo")->Setting(), c.popSecurity);
    EXPECT_EQ(Find<CMailSecurityChoice>(dlg.get(), "smtpSecurityCombo")->Setting(), c.smtpSecurity);
    // The password field is only disabled for OAuth logins, whereas the tenant, secret and sign-in
    // controls are hidden when they do not apply.
    EXPECT_EQ(Find(dlg.get(), "popPasswordEdit")->isEnabled(), c.login == MailLogin::Password);
    EXPECT_EQ(Find(dlg.get(), "tenantEdit")->isVisible(), *c.tenant != '\0');
    EXPECT_EQ(Find(dlg.get(), "clientSecretEdit")->isVisible(), *c.secret != '\0');
    EXPECT_EQ(Find(dlg.get(), "signInButton")->isVisible(), c.login != MailLogin::Password);

    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("登録しました")});
    EXPECT_EQ(StoredLogin(), c.stored);
    EXPECT_EQ(Setting("mail_pop_port"), std::to_string(c.popPort));

    // Shown again as stored: the same choice, the secret masked, and no servers changed by it.
    auto again = Open<CMailEnvDetailDlg>();
    EXPECT_EQ(Find<QComboBox>(again.get(), "loginCombo")->currentData().toInt(), static_cast<int>(c.login));
    EXPECT_EQ(Find<QLineEdit>(again.get(), "clientSecretEdit")->echoMode(), QLineEdit::Password);
    // Saves the reopened screen untouched: loading and writing back must give the same text,
    // including a secret that is only shown masked.
    Click(again.get(), "registButton");
    EXPECT_EQ(StoredLogin(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, MailLoginPresetTest,
    testing::Values(
        PresetCase{"Password", MailLogin::Password, "", "", 110, 25, "none", "",
                   "||pop.example.jp|smtp.example.jp|<none>|<none>|<none>|<none>|<none>|"},
        PresetCase{"Microsoft365", MailLogin::Microsoft365, "contoso.onmicrosoft.com", "", 995, 587, "tls", "starttls",
                   "xoauth2|xoauth2|outlook.office365.com|smtp.office365.com|microsoft365|"
                   "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/devicecode|"
                   "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token|"
                   "https://outlook.office.com/POP.AccessAsUser.All https://outlook.office.com/SMTP.Send "
                   "offline_access openid profile||"},
        PresetCase{"Google", MailLogin::Google, "", "GOCSPX-desktop", 995, 465, "tls", "tls",
                   "xoauth2|xoauth2|pop.gmail.com|smtp.gmail.com|google||https://oauth2.googleapis.com/token|"
                   "https://mail.google.com/ openid email|GOCSPX-desktop|"}),
    [](const testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

// Calls the preset and checking functions directly, so it needs neither a screen nor a store. An
// empty tenant must give "organizations" in the address, which is why the tenant check below
// accepts an empty text.
TEST(OAuthPresets, MicrosoftEndpointsNameTheTenantOrAnyOrganisation)
{
    const OAuthProvider typed{"", "", "", "client", "ignored", ""};
    EXPECT_EQ(PresetProvider(MailLogin::Microsoft365, "", typed).deviceAuthorizationEndpoint,
              "https://login.microsoftonline.com/organizations/oauth2/v2.0/devicecode");
    EXPECT_EQ(PresetProvider(MailLogin::Microsoft365, "", typed).authorizationEndpoint,
              "https://login.microsoftonline.com/organizations/oauth2/v2.0/authorize");
    for (const char* tenant : {"contoso.onmicrosoft.com", "72f988bf-86f1-41af-91ab-2d7cd011db47", ""}) {
        EXPECT_TRUE(IsValidTenant(tenant)) << tenant;
    }
    // The tenant becomes one path segment of the endpoint address, so a slash, a question mark, a
    // leading hyphen and non-ASCII text are all refused. "a/b", for instance, would turn one
    // segment into two.
    for (const char* tenant : {"../common", "a/b", "contoso?x=1", "-x", "テナント"}) {
        EXPECT_FALSE(IsValidTenant(tenant)) << tenant;
    }
    // Plain http is accepted only for the local machine.
    for (const char* url : {"https://id.example.jp/token", "http://127.0.0.1:8080/token", "http://localhost/token"}) {
        EXPECT_TRUE(IsSafeEndpoint(url)) << url;
    }
    for (const char* url : {"http://id.example.jp/token", "http://127.0.0.1.example.jp/x", "https://", "ftp://x"}) {
        EXPECT_FALSE(IsSafeEndpoint(url)) << url;
    }
}

// A separate suite that inherits Choose() for tests without parameters. GetParam() must not be
// called in them, as no case is set.
class MailLoginRefusalTest : public MailLoginPresetTest {};

// Fields the provider cannot work with are refused before anything is stored.
TEST_F(MailLoginRefusalTest, UnusableFieldsAreRefusedAndNothingIsStored)
{
    struct Refusal {
        MailLogin login;
        const char* field;
        const char* text;
        // Only the start of the expected message; the comparison uses startsWith.
        const char* message;
    };
    const Refusal refusals[] = {
        {MailLogin::Microsoft365, "tenantEdit", "contoso/../common", "テナントIDが正しくありません"},
        {MailLogin::Google, "clientIdEdit", "", "クライアントIDを入力してください"},
        {MailLogin::Other, "tokenUrlEdit", "", "トークンエンドポイントを入力するか"},
        {MailLogin::Other, "tokenUrlEdit", "http://id.example.jp/token", "アドレスは https:// で始めてください"},
    };
    for (const Refusal& refusal : refusals) {
        // Clears the boxes of the previous pass, so that the count of exactly one below belongs to
        // this refusal alone.
        CMessageBox::ResetForTest();
        CMessageBox::SetAutoAnswer(true);
        auto dlg = Open<CMailEnvDetailDlg>();
        Choose(dlg.get(), refusal.login);
        // The client ID is filled in for every case first and the field under test afterwards. The
        // order matters for the Google case, where the empty text has to replace "client".
        Type(dlg.get(), "clientIdEdit", QStringLiteral("client"));
        Type(dlg.get(), refusal.field, QString::fromUtf8(refusal.text));
        Click(dlg.get(), "registButton");
        // Fatal, because the next line reads the first box.
        ASSERT_EQ(BoxTexts().size(), 1u) << refusal.message;
        EXPECT_TRUE(BoxTexts()[0].startsWith(QString::fromUtf8(refusal.message))) << BoxTexts()[0].toStdString();
        // All passes share one store, so a value saved by any earlier refusal would show up here
        // too.
        EXPECT_EQ(Setting("mail_pop_auth"), "<none>");
        EXPECT_EQ(Setting("mail_oauth_client_id"), "<none>");
    }
}

} // namespace
