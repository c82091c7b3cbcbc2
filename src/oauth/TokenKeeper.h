#pragma once
// CTokenKeeper: the access token of one mailbox account for the mail workers. The refresh token
// lives in the store (encrypted) behind ITokenStore, which each caller hands in (the workers reach
// the store each through their own window); the access token only in memory here. A token
// that expires within kRefreshMarginSeconds is refreshed first; a rotated refresh token replaces
// the old one in the store in one write before the new access token is used. When the provider
// answers invalid_grant (revoked, password changed), the keeper records that a new sign-in is
// needed, once, and from then on gives no token and asks the provider nothing until the store
// holds a new refresh token. Safe to share between the workers' threads.

#include "oauth/OAuthProvider.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// Where the keeper keeps what must outlive the process. Each function answers whether the store
// did it; a failed read is never taken for "nothing stored".
class ITokenStore {
public:
    virtual ~ITokenStore() = default;
    // The stored refresh token ("" when none is stored) and whether a new sign-in is needed.
    virtual bool LoadRefreshToken(std::string& token, bool& signInNeeded) = 0;
    // Replaces the stored refresh token.
    virtual bool SaveRefreshToken(const std::string& token) = 0;
    // Marks the account as needing a new sign-in and records the mail error row with the
    // provider's reason.
    virtual bool RecordSignInNeeded(const std::string& providerReason) = 0;
};

enum class TokenResult {
    Ok,
    SignInNeeded,  // no refresh token, or the provider refused it: an administrator must sign in
    Unavailable,   // the provider could not be reached or the store failed: try at a later pass
    Cancelled,
};

inline constexpr int kRefreshMarginSeconds = 60;

class CTokenKeeper {
public:
    using Clock = std::chrono::steady_clock;

    explicit CTokenKeeper(OAuthProvider provider, HttpLimits limits = {});

    // A valid access token in token, refreshed when needed; reason says why there is none.
    TokenResult GetAccessToken(ITokenStore& store, std::string& token, std::string& reason,
                               const std::function<bool()>& cancel);
    // After a sign-in: keeps the new access token, and the caller has stored the refresh token,
    // which replaces any rotated one still waiting to be written.
    void Accept(const std::string& accessToken, int expiresIn);

private:
    OAuthProvider m_provider;
    HttpLimits m_limits;
    std::mutex m_mutex;
    std::string m_accessToken;
    Clock::time_point m_expires;
    std::string m_unsaved;  // a rotated refresh token the store has not taken yet
};
