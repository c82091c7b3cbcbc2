/*
 * Asks DNS for a domain's MX records and picks the hosts to try. LookupMx starts one c-ares query
 * and runs the channel until OnMxAnswer marks the shared MxQuery done or the channel gives up;
 * ChooseExchangers then needs only the records.
 */
#include "mail/MxLookup.h"

#include <ares.h>

#include <algorithm>

namespace {

// DNS class and type numbers (RFC 1035).
constexpr int kClassIn = 1;
constexpr int kTypeMx = 15;

struct MxQuery {
    bool done = false;
    int result = -1;
    std::vector<MxRecord>* records = nullptr;
};

void OnMxAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length)
{
    auto* query = static_cast<MxQuery*>(arg);
    // Set before the status is looked at, so that a failed query ends the wait too; result stays
    // -1 until a record is stored.
    query->done = true;
    if (status != ARES_SUCCESS)
        return;
    ares_mx_reply* replies = nullptr;
    if (ares_parse_mx_reply(answer, length, &replies) != ARES_SUCCESS)
        return;
    for (const ares_mx_reply* mx = replies; mx; mx = mx->next)
        query->records->push_back(MxRecord{mx->priority, mx->host ? mx->host : ""});
    // c-ares leaves the list to its caller; the host names have been copied by now.
    ares_free_data(replies);
    query->result = query->records->empty() ? -1 : 0;
}

} // namespace

bool IsLookupDomain(const std::string& domain)
{
    if (domain.empty())
        return false;
    return std::all_of(domain.begin(), domain.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

int LookupMx(const std::string& domain, const MxLookupConfig& config, std::vector<MxRecord>& records,
             const CancelCheck& cancel)
{
    // Cleared first, so a refused domain leaves no records of an earlier lookup.
    records.clear();
    if (!IsLookupDomain(domain))
        return -1;
    MxQuery query; // outlives the channel, whose end may still call back
    query.records = &records;
    CDnsChannel channel(config, cancel);
    if (!channel.Get())
        return -1;
    ares_query(channel.Get(), domain.c_str(), kClassIn, kTypeMx, OnMxAnswer, &query);
    channel.RunUntil(query.done);
    if (query.result != 0)
        records.clear();
    return query.result;
}

std::vector<std::string> ChooseExchangers(const std::vector<MxRecord>& records)
{
    // Stable: of records sharing a preference, the first in the answer comes first and is kept.
    std::vector<MxRecord> sorted(records);
    std::stable_sort(sorted.begin(), sorted.end(), [](const MxRecord& a, const MxRecord& b) { return a.preference < b.preference; });
    std::vector<std::string> hosts;
    // After sorting, equal preferences are neighbours: 20 a, 10 b, 10 c becomes b, c, a and gives
    // b, a.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i].preference != sorted[i - 1].preference)
            hosts.push_back(sorted[i].host);
    }
    return hosts;
}
