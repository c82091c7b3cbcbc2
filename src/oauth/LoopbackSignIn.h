#pragma once
// The authorization code grant with PKCE (RFC 7636) and a loopback redirect (RFC 8252), for
// providers whose mail scope the device grant does not reach: Begin opens a listener on
// 127.0.0.1 at a free port and gives the address of the provider's sign-in page, which the board
// opens in the system browser; WaitForRedirect takes the browser's one request to the listener,
// refuses it unless its state is the one sent, and exchanges the code (with the PKCE verifier)
// for tokens. Runs on a worker thread; every wait ends at the limit or soon after the cancel check.

#include "oauth/OAuthProvider.h"
#include "oauth/SignInOutcome.h"

#include <functional>
#include <string>

class CLoopbackSignIn {
public:
    CLoopbackSignIn(OAuthProvider provider, HttpLimits limits, std::function<bool()> cancel);
    ~CLoopbackSignIn();
    CLoopbackSignIn(const CLoopbackSignIn&) = delete;
    CLoopbackSignIn& operator=(const CLoopbackSignIn&) = delete;

    // Listens and makes the verifier and state; the sign-in page's address, or "" with the reason.
    std::string Begin(std::string& reason);
    // Waits up to waitSeconds for the browser's redirect, then exchanges its code.
    SignInOutcome WaitForRedirect(int waitSeconds);
    // The redirect address given to the provider: http://127.0.0.1:<port>/callback.
    const std::string& GetRedirectUri() const { return m_redirectUri; }

private:
    // The request target of the browser's request ("/callback?code=..."), "" when none came.
    std::string AcceptRequest(int waitSeconds, bool& cancelled);
    void Answer(int connection, const char* status, const char* text) const;

    OAuthProvider m_provider;
    HttpLimits m_limits;
    std::function<bool()> m_cancel;
    int m_listener = -1;
    std::string m_redirectUri;
    std::string m_verifier;
    std::string m_state;
};

// The PKCE challenge of a verifier: base64url (no padding) of its SHA-256.
std::string PkceChallenge(const std::string& verifier);
