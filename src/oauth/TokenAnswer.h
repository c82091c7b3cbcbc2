#pragma once
// The JSON answers of an OAuth 2.0 provider, read into plain fields: the token endpoint's
// (RFC 6749 section 5), the device authorization endpoint's (RFC 8628 section 3.2) and the
// discovery document's endpoints. An answer that is not a JSON object reads as empty fields.

#include "oauth/HttpExchange.h"

#include <string>

struct TokenAnswer {
    std::string accessToken;
    std::string refreshToken;   // "" when the provider keeps the old one
    int expiresIn = 0;          // seconds; 0 when not given
    std::string error;          // "invalid_grant", "authorization_pending", ...
    std::string errorDescription;
    // Who signed in, from the ID token the provider adds when "openid" was asked for: its
    // preferred_username, else email, else sub; "" without an ID token. The ID token came straight
    // from the token endpoint over verified TLS, so its claims are read without its signature.
    std::string account;
};

struct DeviceAuthorization {
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::string verificationUriComplete;  // "" when the provider gives none
    int expiresIn = 0;
    int interval = 5;                     // seconds between polls; 5 unless the provider says
};

TokenAnswer ReadTokenAnswer(const std::string& json);
DeviceAuthorization ReadDeviceAuthorization(const std::string& json);
// The account an ID token (a JWT) names, as TokenAnswer::account; "" when it is not one.
std::string IdTokenAccount(const std::string& idToken);
// The named string member of a JSON object; "" when absent.
std::string ReadJsonString(const std::string& json, const char* name);

// The provider's reason for a failed request, for the screens and error rows: its error code and
// description when it gave them, else the HTTP status or the transport's failure.
std::string FailureReason(const HttpAnswer& answer, const TokenAnswer& token);
