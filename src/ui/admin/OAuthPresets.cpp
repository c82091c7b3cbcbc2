/*
 * Holds the table of mailbox login choices and derives the stored login and the provider data from
 * it. StoredMailLogin turns saved fields into a MailLogin, ChoiceOf finds its row, and
 * PresetProvider fills in endpoints and scope. The functions keep no state. IsValidTenant and
 * IsSafeEndpoint are checks for callers to make, since PresetProvider puts the tenant into the
 * addresses as given.
 */
#include "ui/admin/OAuthPresets.h"

#include <algorithm>
#include <cctype>

namespace {

// The identity and mail scopes together: "openid" and "profile" have the ID token name the account
// that signed in, "offline_access" brings the refresh token the board keeps.
constexpr const char* kMicrosoftScope =
    "https://outlook.office.com/POP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access openid profile";
constexpr const char* kGoogleScope = "https://mail.google.com/ openid email";

// The three flags are usesTenant, usesSecret and typedEndpoints, in that order; the POP3 server
// comes before the SMTP server.
constexpr MailLoginChoice kChoices[] = {
    {MailLogin::Password, "", "パスワード", false, false, false, {"", 0, ""}, {"", 0, ""}},
    {MailLogin::Microsoft365, "microsoft365", "OAuth 2.0 (Microsoft 365)", true, false, false,
     {"outlook.office365.com", 995, "tls"}, {"smtp.office365.com", 587, "starttls"}},
    {MailLogin::Google, "google", "OAuth 2.0 (Google)", false, true, false,
     {"pop.gmail.com", 995, "tls"}, {"smtp.gmail.com", 465, "tls"}},
    {MailLogin::Other, "other", "OAuth 2.0 (その他のプロバイダ)", false, true, true, {"", 0, ""}, {"", 0, ""}},
};

bool UsesToken(const std::string& authSetting) { return !authSetting.empty(); }

}  // namespace

std::span<const MailLoginChoice> MailLoginChoices() { return kChoices; }

const MailLoginChoice& ChoiceOf(MailLogin login)
{
    // The iterator is used without a check, so a new MailLogin value needs its row in kChoices
    // before it is passed here.
    return *std::find_if(std::begin(kChoices), std::end(kChoices),
                         [login](const MailLoginChoice& choice) { return choice.login == login; });
}

MailLogin StoredMailLogin(const FieldMap& settings)
{
    // One of the two fields is enough: a token for SMTP alone already makes this an OAuth login.
    if (!UsesToken(FieldValue(settings, "mail_pop_auth")) && !UsesToken(FieldValue(settings, "mail_smtp_auth"))) {
        return MailLogin::Password;
    }
    const std::string& preset = FieldValue(settings, "mail_oauth_provider");
    for (const MailLoginChoice& choice : kChoices) {
        // Password is passed over because the fields above have settled that a token is in use.
        // "google" answers Google; an unlisted name falls through to Other.
        if (choice.login != MailLogin::Password && preset == choice.setting) {
            return choice.login;
        }
    }
    return MailLogin::Other;
}

bool IsValidTenant(const std::string& tenant)
{
    if (tenant.empty()) {
        return true;
    }
    // Refusing '/', '?' and the like keeps the tenant a single path segment: "example.com" passes,
    // "a/b" and "-example" do not. The lambda takes unsigned char because isalnum is undefined for
    // negative values.
    return tenant.size() <= 253 && tenant.front() != '.' && tenant.front() != '-' &&
           std::all_of(tenant.begin(), tenant.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool IsSafeEndpoint(const std::string& url)
{
    for (const char* prefix : {"https://", "http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                               "http://[::1]:", "http://[::1]/"}) {
        if (url.starts_with(prefix) && url.size() > std::char_traits<char>::length(prefix)) {
            return true;
        }
    }
    return false;
}

OAuthProvider PresetProvider(MailLogin login, const std::string& tenant, const OAuthProvider& typed)
{
    // Starting from the typed values carries the client id and secret over; Password and Other
    // return them unchanged.
    OAuthProvider provider = typed;
    if (login == MailLogin::Microsoft365) {
        const std::string base =
            "https://login.microsoftonline.com/" + (tenant.empty() ? std::string(kDefaultTenant) : tenant) + "/oauth2/v2.0/";
        provider.authorizationEndpoint = base + "authorize";
        provider.deviceAuthorizationEndpoint = base + "devicecode";
        provider.tokenEndpoint = base + "token";
        provider.scope = kMicrosoftScope;
    } else if (login == MailLogin::Google) {
        // Google's mail scope is refused to the device grant: the code grant in the browser.
        provider.authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
        // Cleared rather than left as typed, because COAuthSignInPanel::Run takes the device flow
        // whenever this field is filled.
        provider.deviceAuthorizationEndpoint.clear();
        provider.tokenEndpoint = "https://oauth2.googleapis.com/token";
        provider.scope = kGoogleScope;
    }
    return provider;
}
