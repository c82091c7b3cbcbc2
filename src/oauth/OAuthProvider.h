#pragma once
// Where an OAuth 2.0 provider takes its requests and what the board asks it for: the endpoints
// (typed, from a preset, or read from the provider's discovery document), the client id the office
// registered (the board ships none), a secret where the provider's client type needs one, and the
// scopes of the mail access.

#include "oauth/HttpExchange.h"
#include "oauth/TokenAnswer.h"

#include <string>

struct OAuthProvider {
    std::string authorizationEndpoint{};        // code grant with PKCE
    std::string deviceAuthorizationEndpoint{};  // device grant; "" when the provider has none
    std::string tokenEndpoint{};
    std::string clientId{};
    std::string clientSecret{};                 // "" for a public client
    std::string scope{};                        // space-separated
};

// The client's own fields of every token request: client_id, and client_secret when there is one.
FormFields ClientFields(const OAuthProvider& provider);

// One request to the token endpoint: the grant's fields with the client's, and the answer read.
struct TokenExchange {
    HttpAnswer http;
    TokenAnswer token;
    bool Granted() const { return http.status == 200 && !token.accessToken.empty(); }
};
TokenExchange RequestTokens(const OAuthProvider& provider, const FormFields& grant, const HttpLimits& limits,
                            const std::function<bool()>& cancel);

// Fills the three endpoints from <issuer>/.well-known/openid-configuration. False, with the reason,
// when the document cannot be fetched or names no token endpoint.
bool DiscoverEndpoints(const std::string& issuer, OAuthProvider& provider, std::string& reason,
                       const HttpLimits& limits = {}, const std::function<bool()>& cancel = {});
