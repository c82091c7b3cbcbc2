/*
 * Builds and sends token requests and fills a provider's endpoints from its discovery document.
 * Both go through the HTTP functions and hand the body to the JSON readers, and a failure comes
 * back in the result or the reason, not as an exception of their own.
 */
#include "oauth/OAuthProvider.h"

#include "oauth/TokenAnswer.h"

FormFields ClientFields(const OAuthProvider& provider)
{
    FormFields fields = {{"client_id", provider.clientId}};
    // A public client has no secret, and the field is then left out rather than sent empty.
    if (!provider.clientSecret.empty()) {
        fields.emplace_back("client_secret", provider.clientSecret);
    }
    return fields;
}

TokenExchange RequestTokens(const OAuthProvider& provider, const FormFields& grant, const HttpLimits& limits,
                            const std::function<bool()>& cancel)
{
    FormFields fields = ClientFields(provider);
    fields.insert(fields.end(), grant.begin(), grant.end());
    TokenExchange exchange{PostForm(provider.tokenEndpoint, fields, limits, cancel), {}};
    // Any status is read, since a refusal such as 400 carries its error code in the JSON body.
    if (exchange.http.received) {
        exchange.token = ReadTokenAnswer(exchange.http.body);
    }
    return exchange;
}

bool DiscoverEndpoints(const std::string& issuer, OAuthProvider& provider, std::string& reason,
                       const HttpLimits& limits, const std::function<bool()>& cancel)
{
    std::string base = issuer;
    // Trailing slashes go, so that the path appended next does not begin with "//".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    const HttpAnswer answer = GetUrl(base + "/.well-known/openid-configuration", limits, cancel);
    if (!answer.received || answer.status != 200) {
        reason = FailureReason(answer, {});
        return false;
    }
    const std::string token = ReadJsonString(answer.body, "token_endpoint");
    if (token.empty()) {
        reason = "no token_endpoint in the provider's configuration";
        return false;
    }
    // Reached only with a token endpoint in hand, so a failed discovery leaves provider as it was.
    // The other two may be stored as "".
    provider.tokenEndpoint = token;
    provider.authorizationEndpoint = ReadJsonString(answer.body, "authorization_endpoint");
    provider.deviceAuthorizationEndpoint = ReadJsonString(answer.body, "device_authorization_endpoint");
    return true;
}
