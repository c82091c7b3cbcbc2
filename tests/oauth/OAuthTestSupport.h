#pragma once
// What the token tests share: the board's client at the test authorization server, and a device
// sign-in the administrator approves at once.

#include "oauth/DeviceSignIn.h"

#include "peers/OAuthServer.h"

#include <string>

inline OAuthProvider BoardProvider(const COAuthServer& server)
{
    const std::string issuer = server.GetIssuer();
    return OAuthProvider{issuer + "/auth", issuer + "/device/auth", issuer + "/token", "board", "",
                         "openid offline_access mail"};
}

inline constexpr HttpLimits kTestLimits{.connectMs = 2000, .totalMs = 5000};

// Signs in as account through the device grant; the outcome carries the tokens.
inline SignInOutcome SignInByDevice(COAuthServer& server, const std::string& account)
{
    CDeviceSignIn signIn(BoardProvider(server), kTestLimits, {});
    DeviceAuthorization device;
    std::string reason;
    if (!signIn.Begin(device, reason) || !server.ApproveDeviceCode(device.userCode, account)) {
        return {SignInResult::Failed, {}, reason};
    }
    return signIn.WaitForApproval(device);
}
