#pragma once
// Authentication-Results header fields (RFC 8601) and the decision whether a phone mail's sender
// is vouched for by the mailbox provider.
//
// A From address is text anyone can write. The provider's receiving server checks DMARC, DKIM and
// SPF and writes its verdicts into an Authentication-Results field that begins with its own
// authserv-id; it removes fields that claim that id from incoming mail. So only fields of the
// configured authserv-id are believed, and fields of any other id (which the sender may have
// written himself) are never looked at.

#include <string>
#include <string_view>
#include <vector>

// One "ptype.property=value" of a result, for example header.d=example.com. Type and property in
// lower case; the value as written (quoted strings unquoted).
struct AuthResultProperty {
    std::string type;
    std::string property;
    std::string value;
};

// One "method=result" with its properties; method and result in lower case.
struct AuthResultEntry {
    std::string method;
    std::string result;
    std::vector<AuthResultProperty> properties;
};

struct AuthResultsField {
    std::string authservId;
    std::vector<AuthResultEntry> results;
};

// Parses one field value (the text after "Authentication-Results:", folding included). Comments
// in parentheses are skipped, quoted strings unquoted. Returns false, with field.results empty,
// when the authserv-id or its version cannot be read. A result with a syntax error is left out and
// reading goes on at the next ";": one garbled result never makes another one appear.
[[nodiscard]] bool ParseAuthResults(std::string_view value, AuthResultsField& field);

// True when one of the field values was written by trustedId (compared byte for byte) and reports
// for the domain of fromAddress (after its last "@", ASCII case ignored):
//   dmarc=pass, whose header.from (when given) is that domain; or
//   dkim=pass with header.d equal to that domain; or
//   spf=pass with smtp.mailfrom (an address or a bare domain) in that domain.
// False for an empty trustedId or a fromAddress without a domain.
[[nodiscard]] bool VouchesForSender(const std::vector<std::string>& fieldValues, std::string_view trustedId,
                                    std::string_view fromAddress);

// What trustedId's fields say, for a person asking why a mail was not believed: each of their
// results as "method=result" (with the domain property it names, "dkim=pass header.d=x.example"),
// joined by "; ". Empty when no field of trustedId can be read.
[[nodiscard]] std::string TrustedVerdict(const std::vector<std::string>& fieldValues, std::string_view trustedId);
