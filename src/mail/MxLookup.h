#pragma once
// Mail exchanger lookup for direct delivery: the MX records of a domain, asked of a DNS server
// through the program's resolver (runtime/DnsResolver.h, which also gives the exchangers'
// addresses) with a time limit. Nothing here blocks longer than the limit.

#include "runtime/DnsResolver.h"

#include <string>
#include <vector>

using MxLookupConfig = ResolverConfig;

struct MxRecord {
    int preference = 0;
    std::string host;
};

// True when the domain may be looked up: non-empty, ASCII letters, digits, hyphens and dots only.
[[nodiscard]] bool IsLookupDomain(const std::string& domain);

// The MX records of the domain in the order of the answer. 0 with at least one record; -1 on a
// timeout, a failed query, NXDOMAIN, an answer without MX records, or a domain refused above.
// The lookup ends early, as a timeout, once cancel answers true.
[[nodiscard]] int LookupMx(const std::string& domain, const MxLookupConfig& config, std::vector<MxRecord>& records,
                           const CancelCheck& cancel = {});

// The exchangers to try, in order: ascending preference, and of several sharing a preference only
// the first in the answer.
std::vector<std::string> ChooseExchangers(const std::vector<MxRecord>& records);
