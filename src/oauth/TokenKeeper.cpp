#include "oauth/TokenKeeper.h"

#include "oauth/TokenAnswer.h"

#include <utility>

namespace {

// A token without expires_in is trusted for this long, then refreshed.
constexpr int kDefaultLifetimeSeconds = 3600;

} // namespace

CTokenKeeper::CTokenKeeper(OAuthProvider provider, HttpLimits limits)
    : m_provider(std::move(provider)), m_limits(limits)
{
}

void CTokenKeeper::Accept(const std::string& accessToken, int expiresIn)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = accessToken;
    m_expires = Clock::now() + std::chrono::seconds(expiresIn > 0 ? expiresIn : kDefaultLifetimeSeconds);
    m_unsaved.clear();
}

TokenResult CTokenKeeper::GetAccessToken(ITokenStore& store, std::string& token, std::string& reason,
                                         const std::function<bool()>& cancel)
{
    // One refresh at a time: two workers refreshing at once would each rotate the refresh token,
    // and the second would present one the provider has just retired.
    std::lock_guard lock(m_mutex);
    if (!m_unsaved.empty() && store.SaveRefreshToken(m_unsaved)) {
        m_unsaved.clear();
    }
    if (!m_accessToken.empty() && Clock::now() + std::chrono::seconds(kRefreshMarginSeconds) < m_expires) {
        token = m_accessToken;
        return TokenResult::Ok;
    }
    m_accessToken.clear();
    std::string refreshToken;
    bool signInNeeded = false;
    if (!store.LoadRefreshToken(refreshToken, signInNeeded)) {
        reason = "the store could not be read";
        return TokenResult::Unavailable;
    }
    if (!m_unsaved.empty()) {
        refreshToken = m_unsaved;
    }
    if (signInNeeded || refreshToken.empty()) {
        reason = "no sign-in";
        return TokenResult::SignInNeeded;
    }
    const TokenExchange exchange =
        RequestTokens(m_provider, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, m_limits, cancel);
    const TokenAnswer& fresh = exchange.token;
    if (exchange.http.cancelled) {
        reason = "cancelled";
        return TokenResult::Cancelled;
    }
    if (exchange.Granted()) {
        // The provider has already retired the old refresh token: the new one replaces it in the
        // store at once, and stays in memory to be written again while the store refuses.
        if (!fresh.refreshToken.empty() && fresh.refreshToken != refreshToken) {
            m_unsaved = store.SaveRefreshToken(fresh.refreshToken) ? std::string() : fresh.refreshToken;
        }
        m_accessToken = fresh.accessToken;
        m_expires = Clock::now() + std::chrono::seconds(fresh.expiresIn > 0 ? fresh.expiresIn : kDefaultLifetimeSeconds);
        token = m_accessToken;
        return TokenResult::Ok;
    }
    reason = FailureReason(exchange.http, fresh);
    if (fresh.error == "invalid_grant") {
        // Recorded once: later passes find the mark in the store and stop before the provider.
        if (!store.RecordSignInNeeded(reason)) {
            return TokenResult::Unavailable;
        }
        return TokenResult::SignInNeeded;
    }
    return TokenResult::Unavailable;
}
