#pragma once
// The device authorization grant (RFC 8628): the board asks for a device code and shows the user
// code and the verification address; the administrator signs in on a phone or another PC while the
// board polls the token endpoint at the interval the provider asks for, slower after each
// slow_down, until tokens, a refusal or the code's end. Runs on a worker thread; every wait
// returns soon after the cancel check turns true.
//
//     CDeviceSignIn signIn(provider, {}, cancel);
//     DeviceAuthorization device;
//     if (signIn.Begin(device, reason)) { show device.userCode ...; outcome = signIn.WaitForApproval(device); }

#include "oauth/OAuthProvider.h"
#include "oauth/SignInOutcome.h"

#include <functional>

class CDeviceSignIn {
public:
    CDeviceSignIn(OAuthProvider provider, HttpLimits limits, std::function<bool()> cancel);

    // Asks the device authorization endpoint for a code; false with the provider's reason.
    bool Begin(DeviceAuthorization& device, std::string& reason);
    // Polls until the administrator's answer, the code's end or the cancel check.
    SignInOutcome WaitForApproval(const DeviceAuthorization& device);

private:
    // Sleeps, checking the cancel check in short slices; false when it asked to stop.
    bool Pause(int milliseconds) const;

    OAuthProvider m_provider;
    HttpLimits m_limits;
    std::function<bool()> m_cancel;
};
