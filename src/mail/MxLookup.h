#pragma once
// Mail exchanger lookup for direct delivery: the MX records of a domain, and the addresses of an
// exchanger, asked of a DNS server through c-ares with a time limit. Nothing here blocks longer
// than the limit.

#include <string>
#include <vector>

// Where and how long to ask. Tests point the server at their own DNS server on loopback.
struct MxLookupConfig {
    std::string server;        // "address:port" of the DNS server; empty = the system's resolvers
    int timeoutMs = 5000;      // whole lookup; a slower answer counts as no answer
};

struct MxRecord {
    int preference = 0;
    std::string host;
};

// True when the domain may be looked up: non-empty, ASCII letters, digits, hyphens and dots only.
[[nodiscard]] bool IsLookupDomain(const std::string& domain);

// The MX records of the domain in the order of the answer. 0 with at least one record; -1 on a
// timeout, a failed query, NXDOMAIN, an answer without MX records, or a domain refused above.
[[nodiscard]] int LookupMx(const std::string& domain, const MxLookupConfig& config, std::vector<MxRecord>& records);

// The exchangers to try, in order: ascending preference, and of several sharing a preference only
// the first in the answer.
std::vector<std::string> ChooseExchangers(const std::vector<MxRecord>& records);

// The first IPv4 address of a host name as a dotted quad (the SMTP client connects over IPv4); a
// dotted quad is returned as it is. Empty when the name does not resolve within the time limit.
std::string ResolveHost(const std::string& host, const MxLookupConfig& config);
