#include "oauth/DeviceSignIn.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

constexpr char kDeviceGrant[] = "urn:ietf:params:oauth:grant-type:device_code";
// RFC 8628 section 3.5: each slow_down adds five seconds to the interval.
constexpr int kSlowDownStepSeconds = 5;
constexpr int kCancelSliceMs = 100;

} // namespace

CDeviceSignIn::CDeviceSignIn(OAuthProvider provider, HttpLimits limits, std::function<bool()> cancel)
    : m_provider(std::move(provider)), m_limits(limits), m_cancel(std::move(cancel))
{
}

bool CDeviceSignIn::Begin(DeviceAuthorization& device, std::string& reason)
{
    if (m_provider.deviceAuthorizationEndpoint.empty()) {
        reason = "the provider offers no device sign-in";
        return false;
    }
    FormFields fields = ClientFields(m_provider);
    fields.emplace_back("scope", m_provider.scope);
    const HttpAnswer answer = PostForm(m_provider.deviceAuthorizationEndpoint, fields, m_limits, m_cancel);
    device = answer.received ? ReadDeviceAuthorization(answer.body) : DeviceAuthorization{};
    if (answer.status != 200 || device.deviceCode.empty() || device.userCode.empty() || device.verificationUri.empty()) {
        reason = FailureReason(answer, answer.received ? ReadTokenAnswer(answer.body) : TokenAnswer{});
        return false;
    }
    return true;
}

SignInOutcome CDeviceSignIn::WaitForApproval(const DeviceAuthorization& device)
{
    using Clock = std::chrono::steady_clock;
    // Without expires_in the code is assumed to live the usual quarter of an hour.
    const auto end = Clock::now() + std::chrono::seconds(device.expiresIn > 0 ? device.expiresIn : 900);
    int interval = device.interval > 0 ? device.interval : 5;
    const FormFields grant = {{"grant_type", kDeviceGrant}, {"device_code", device.deviceCode}};
    for (;;) {
        if (!Pause(interval * 1000)) {
            return {SignInResult::Cancelled, {}, "cancelled"};
        }
        const TokenExchange exchange = RequestTokens(m_provider, grant, m_limits, m_cancel);
        const HttpAnswer& answer = exchange.http;
        const TokenAnswer& token = exchange.token;
        if (answer.cancelled) {
            return {SignInResult::Cancelled, {}, "cancelled"};
        }
        if (exchange.Granted()) {
            return {SignInResult::SignedIn, token, {}};
        }
        if (token.error == "slow_down") {
            interval += kSlowDownStepSeconds;
        } else if (token.error == "access_denied") {
            return {SignInResult::Denied, {}, FailureReason(answer, token)};
        } else if (token.error == "expired_token") {
            return {SignInResult::Expired, {}, FailureReason(answer, token)};
        } else if (token.error != "authorization_pending" && answer.received) {
            return {SignInResult::Failed, {}, FailureReason(answer, token)};
        }
        // A lost answer is tried again at the next interval while the code lives; the provider says
        // expired_token once it has ended, and a provider that never does is given up a little later.
        if (Clock::now() >= end + std::chrono::seconds(2 * interval)) {
            return {SignInResult::Expired, {}, "expired_token: the code ran out"};
        }
    }
}

bool CDeviceSignIn::Pause(int milliseconds) const
{
    for (int waited = 0; waited < milliseconds; waited += kCancelSliceMs) {
        if (m_cancel && m_cancel()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kCancelSliceMs));
    }
    return !(m_cancel && m_cancel());
}
