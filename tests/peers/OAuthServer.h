#pragma once
// A real OAuth 2.0 authorization server for the tests: oidc-provider (Node.js, installed into the
// build) in our configuration, tests/peers/oauth/server.mjs, on 127.0.0.1 and a free port, all
// state in memory. It offers the device grant, the code grant with PKCE and loopback redirects,
// refresh tokens that rotate at every use, revocation, and introspection for Dovecot. Two clients
// are registered: "board" (public, what an office registers for the board) and "dovecot" (the
// introspecting mail server). The test plays the administrator through the methods below.
//
//     COAuthServer oauth;
//     ASSERT_TRUE(oauth.Start()) << oauth.GetError();
//     CPop3Server pop3({.tls = true, .oauthIntrospectionUrl = oauth.GetIntrospectionUrl()});
//     const std::string token = oauth.IssueAccessToken("board");
//
// Stop (or the destructor) ends the server; if the test program dies, a watchdog does it.

#include "peers/ServerPeer.h"

#include <string>

class COAuthServer : public peers::CServerPeer {
public:
    COAuthServer();

    // "http://127.0.0.1:<port>"; its discovery document is at /.well-known/openid-configuration.
    std::string GetIssuer() const;
    // The introspection endpoint with Dovecot's client credentials in it.
    std::string GetIntrospectionUrl() const;

    // A fresh access token for the account with the scope "mail", as the token endpoint issues
    // them, of the given length (real tokens, JWTs, run to thousands of characters); "" when the
    // server refused.
    std::string IssueAccessToken(const std::string& account, int characters = 43);
    // The administrator's answer on the verification page for a user code: sign in as account,
    // or refuse. False when the server does not know the code.
    bool ApproveDeviceCode(const std::string& userCode, const std::string& account);
    bool DenyDeviceCode(const std::string& userCode);
    // The next count device-code polls are answered slow_down, whatever their pace.
    bool SlowDownNextPolls(int count);
    // Lifetimes (seconds) of the access tokens and device codes issued from now on.
    bool SetAccessTokenLifetime(int seconds);
    bool SetDeviceCodeLifetime(int seconds);
    // Plays the administrator in the browser of the code flow: opens the authorization address,
    // signs in as account (or refuses) on the sign-in page and follows the redirects, the last
    // one to the client's loopback address. The final address reached; "" on failure.
    std::string SignInWithBrowser(const std::string& authorizationUrl, const std::string& account, bool approve = true);
    // Revokes a token at the revocation endpoint (the board's client).
    bool Revoke(const std::string& token);

private:
    bool WriteConfig() const override { return true; }
    std::vector<std::string> Command() const override;
    bool Answers() const override;
    // POSTs the form to the path; the response body, or false when the status is not 200.
    bool Post(const std::string& path, const std::string& form, std::string& body) const;
};
