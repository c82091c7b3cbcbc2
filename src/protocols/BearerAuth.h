#pragma once
// The two SASL mechanisms that log in with an OAuth 2.0 access token instead of a password,
// XOAUTH2 and OAUTHBEARER (RFC 7628), as both mail clients speak them: the client's message, the
// answer to the server's error challenge, the choice among the mechanisms a server offers, and
// the failure text kept for the error records. The token is a bearer secret: nothing here keeps
// or prints it.

#include <optional>
#include <string>
#include <string_view>

enum class BearerMechanism { XOAuth2, OAuthBearer };

// What a client logs in with: the mailbox account and a valid access token for it.
struct BearerLogin {
    std::string account;
    std::string token;
    BearerMechanism mechanism = BearerMechanism::XOAuth2;  // preferred; the other serves when it alone is offered
};

// "XOAUTH2" or "OAUTHBEARER", as AUTH commands and capability lists name them.
const char* BearerMechanismName(BearerMechanism mechanism);

// The preferred mechanism when the space-separated list offers it, else the other one when
// offered; nothing when the list offers neither (names compare without regard to case).
std::optional<BearerMechanism> ChooseBearerMechanism(BearerMechanism preferred, std::string_view offered);

// The client's first message, Base64-encoded. OAUTHBEARER names the server's host and port.
std::string BearerClientMessage(BearerMechanism mechanism, const BearerLogin& login, std::string_view host, int port);

// The answer to a server's error challenge, after which the server sends its final failure:
// an empty response for XOAUTH2, the single byte %x01 (Base64 "AQ==") for OAUTHBEARER.
const char* BearerErrorAnswer(BearerMechanism mechanism);

// The server's final failure line, followed by its decoded error challenge when it sent one
// ({"status":"invalid_token",...}); printable ASCII only, at most kBearerFailureTextBytes.
inline constexpr std::size_t kBearerFailureTextBytes = 300;
std::string BearerFailureText(std::string_view finalLine, std::string_view challengeBase64);
