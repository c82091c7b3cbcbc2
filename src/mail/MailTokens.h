#pragma once
// The mailbox's OAuth 2.0 login as the mail workers use it. The settings choose it per protocol:
// "mail_pop_auth" and "mail_smtp_auth" are "" (the password, as before), "xoauth2" or
// "oauthbearer". The provider is described by "mail_oauth_token_url", "mail_oauth_device_url",
// "mail_oauth_authorize_url", "mail_oauth_client_id", "mail_oauth_client_secret" and
// "mail_oauth_scope"; the store keeps the refresh token in "mail_oauth_refresh_token" and marks a
// needed sign-in in "mail_oauth_signin_needed" ("true"). The access token is kept in memory only,
// shared by all workers of the process. The detail screen also keeps what it fills the provider's
// fields from: "mail_oauth_provider" (its preset: "microsoft365", "google" or "other"),
// "mail_oauth_tenant" (Microsoft 365's tenant id) and "mail_oauth_issuer" (the address whose
// discovery document gave the endpoints).

#include "mail/WorkerStore.h"
#include "oauth/TokenKeeper.h"
#include "protocols/BearerAuth.h"
#include "store/FieldMap.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Hands out a valid access token (refreshed when due) or says why there is none.
using AccessTokenSource = std::function<TokenResult(std::string& token, std::string& reason)>;

// The mechanism an auth setting names; nothing for "" (password) or an unknown value.
std::optional<BearerMechanism> TokenMechanism(const std::string& authSetting);

OAuthProvider OAuthProviderFromSettings(const FieldMap& settings);

// The keeper of the provider's access token for this process: both workers share one, so that
// they never rotate the refresh token against each other.
std::shared_ptr<CTokenKeeper> SharedTokenKeeper(const OAuthProvider& provider);

// The settings a completed sign-in writes, in one write: its refresh token, and no sign-in needed.
FieldMap SignedInSettings(const std::string& refreshToken);

// The refresh token in the store's settings, through a worker's store requests. A write is read
// back before it counts, since the store answers a settings write without a result.
class CWorkerTokenStore : public ITokenStore {
public:
    explicit CWorkerTokenStore(CWorkerStore& store) : m_store(store) {}

    bool LoadRefreshToken(std::string& token, bool& signInNeeded) override;
    bool SaveRefreshToken(const std::string& token) override;
    // Writes the mark, then one mail error row "再認証が必要です (<the provider's reason>)".
    bool RecordSignInNeeded(const std::string& providerReason) override;

private:
    bool WriteAndCheck(const std::string& key, const std::string& value);

    CWorkerStore& m_store;
};

// The token source of a worker's pass with the given settings; empty when neither protocol uses
// a token.
AccessTokenSource MakeAccessTokenSource(CWorkerStore& store, const FieldMap& settings, std::function<bool()> cancel);
