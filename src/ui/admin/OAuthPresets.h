#pragma once
// The mailbox's login choices of the detail screen and what each OAuth 2.0 provider preset brings:
// its endpoints, scope and mail servers, and which fields the administrator fills in. Kept apart
// from the widgets, so that the table is checked on its own.

#include "oauth/OAuthProvider.h"
#include "store/FieldMap.h"

#include <span>
#include <string>

enum class MailLogin { Password, Microsoft365, Google, Other };

// One mail server a preset sets: host, port and protection ("tls", "starttls").
struct PresetServer {
    const char* host;
    int port;
    const char* security;
};

struct MailLoginChoice {
    MailLogin login;
    const char* setting;  // "mail_oauth_provider"; "" for the password
    const char* label;
    bool usesTenant;      // the endpoints name the organisation's tenant
    bool usesSecret;      // the provider's client type has a secret
    bool typedEndpoints;  // endpoints and scope are the administrator's (or discovered)
    PresetServer pop;     // host "" when the preset sets no servers
    PresetServer smtp;
};

// Every choice, the password first.
std::span<const MailLoginChoice> MailLoginChoices();
const MailLoginChoice& ChoiceOf(MailLogin login);

// The login the settings hold: a token mechanism for POP3 or SMTP and the stored preset; an
// unknown preset counts as "Other" so that its typed endpoints stay as they are.
MailLogin StoredMailLogin(const FieldMap& settings);

// Microsoft 365 without a tenant id signs in any work or school account.
inline constexpr const char* kDefaultTenant = "organizations";
// A tenant goes into the endpoints' path: a GUID or a domain name, letters, digits, '.' and '-';
// or "" for the default.
bool IsValidTenant(const std::string& tenant);

// Codes and tokens travel only over TLS: an https address, or http on this machine's loopback.
bool IsSafeEndpoint(const std::string& url);

// The endpoints and scope of a preset (the tenant's, for Microsoft 365); for "Other" those of
// `typed`. The client id and secret are always those of `typed`.
OAuthProvider PresetProvider(MailLogin login, const std::string& tenant, const OAuthProvider& typed);
