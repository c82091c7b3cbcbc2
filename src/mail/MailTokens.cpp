/*
 * Connects the mail settings and the store to the OAuth token keepers that supply access tokens
 * for the POP and SMTP logins. MakeAccessTokenSource ties the parts together: it picks the
 * process-wide keeper for the configured provider, wraps the worker's store as that keeper's token
 * storage, and returns a callable that asks the keeper for a token. Settings writes made through
 * the token store are confirmed by reading them back, so a failed write is reported to the keeper
 * as false.
 */
#include "mail/MailTokens.h"

#include "protocols/MailTexts.h"
#include "runtime/AsciiText.h"
#include "runtime/DateTime.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kRefreshTokenKey = "mail_oauth_refresh_token";
constexpr const char* kSignInNeededKey = "mail_oauth_signin_needed";

// The provider's words go into a Shift_JIS row: printable ASCII only.
std::string PrintableAscii(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c >= 0x20 && c <= 0x7E ? c : '?';
    }
    return out;
}

} // namespace

std::optional<BearerMechanism> TokenMechanism(const std::string& authSetting)
{
    // The size comparison turns the prefix test into a whole-word match: "xoauth2" followed by
    // anything more is no mechanism.
    for (const BearerMechanism mechanism : {BearerMechanism::XOAuth2, BearerMechanism::OAuthBearer}) {
        const std::string_view name = BearerMechanismName(mechanism);
        if (authSetting.size() == name.size() && StartsWithAsciiNoCase(authSetting, name)) {
            return mechanism;
        }
    }
    return std::nullopt;
}

OAuthProvider OAuthProviderFromSettings(const FieldMap& settings)
{
    return OAuthProvider{FieldValue(settings, "mail_oauth_authorize_url"), FieldValue(settings, "mail_oauth_device_url"),
                         FieldValue(settings, "mail_oauth_token_url"),     FieldValue(settings, "mail_oauth_client_id"),
                         FieldValue(settings, "mail_oauth_client_secret"), FieldValue(settings, "mail_oauth_scope")};
}

std::shared_ptr<CTokenKeeper> SharedTokenKeeper(const OAuthProvider& provider)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<CTokenKeeper>> keepers;
    // The line breaks keep the three parts apart, so that "ab" + "c" and "a" + "bc" give different
    // keys.
    const std::string key = provider.tokenEndpoint + '\n' + provider.clientId + '\n' + provider.scope;
    std::lock_guard guard(lock);
    // Indexing inserts a null pointer for a new key; the lock is held until the keeper is in
    // place, so two threads cannot create two for one key.
    std::shared_ptr<CTokenKeeper>& keeper = keepers[key];
    if (!keeper) {
        keeper = std::make_shared<CTokenKeeper>(provider);
    }
    return keeper;
}

FieldMap SignedInSettings(const std::string& refreshToken)
{
    return {{kRefreshTokenKey, refreshToken}, {kSignInNeededKey, ""}};
}

bool CWorkerTokenStore::LoadRefreshToken(std::string& token, bool& signInNeeded)
{
    FieldMap settings;
    m_store.getDefault(settings);
    // A store that answered nothing (the window has gone) has not said "no token".
    if (settings.empty()) {
        return false;
    }
    token = FieldValue(settings, kRefreshTokenKey);
    signInNeeded = FieldValue(settings, kSignInNeededKey) == "true";
    return true;
}

bool CWorkerTokenStore::WriteAndCheck(const std::string& key, const std::string& value)
{
    FieldMap change{{key, value}};
    m_store.setDefault(change);
    FieldMap settings;
    m_store.getDefault(settings);
    return !settings.empty() && FieldValue(settings, key) == value;
}

bool CWorkerTokenStore::SaveRefreshToken(const std::string& token)
{
    return WriteAndCheck(kRefreshTokenKey, token);
}

bool CWorkerTokenStore::RecordSignInNeeded(const std::string& providerReason)
{
    // The mark goes first: if it cannot be confirmed, no error row is written and the caller gets
    // false.
    if (!WriteAndCheck(kSignInNeededKey, "true")) {
        return false;
    }
    m_store.setMailError2({.date = StoreTimestampNow().GetText(),
                           .message = std::string(SjisText(MailText::SignInNeeded)) + " (" + PrintableAscii(providerReason) + ")"});
    return true;
}

AccessTokenSource MakeAccessTokenSource(CWorkerStore& store, const FieldMap& settings, std::function<bool()> cancel)
{
    if (!TokenMechanism(FieldValue(settings, "mail_pop_auth")) && !TokenMechanism(FieldValue(settings, "mail_smtp_auth"))) {
        return {};
    }
    auto keeper = SharedTokenKeeper(OAuthProviderFromSettings(settings));
    auto tokenStore = std::make_shared<CWorkerTokenStore>(store);
    // The callable shares ownership of the keeper and the token store, but the latter only refers
    // to the worker's store, which must outlive every copy of the callable.
    return [keeper, tokenStore, cancel = std::move(cancel)](std::string& token, std::string& reason) {
        return keeper->GetAccessToken(*tokenStore, token, reason, cancel);
    };
}
