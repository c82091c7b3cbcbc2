#include "mail/MxLookup.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Tries per server within the time limit: one lost UDP answer should not fail a delivery.
constexpr int kTriesPerLookup = 2;
// DNS class and type numbers (RFC 1035).
constexpr int kClassIn = 1;
constexpr int kTypeMx = 15;

void InitAresOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// One c-ares channel for one lookup, bounded by the configured time limit as a whole.
class CAresChannel {
public:
    explicit CAresChannel(const MxLookupConfig& config)
        : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(config.timeoutMs, 1)))
    {
        InitAresOnce();
        ares_options options{};
        options.timeout = std::max(config.timeoutMs / kTriesPerLookup, 1);
        options.tries = kTriesPerLookup;
        if (ares_init_options(&m_channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
            m_channel = nullptr;
            return;
        }
        if (!config.server.empty() && ares_set_servers_ports_csv(m_channel, config.server.c_str()) != ARES_SUCCESS) {
            ares_destroy(m_channel);
            m_channel = nullptr;
        }
    }
    ~CAresChannel()
    {
        if (m_channel)
            ares_destroy(m_channel);
    }
    CAresChannel(const CAresChannel&) = delete;
    CAresChannel& operator=(const CAresChannel&) = delete;

    ares_channel Get() const { return m_channel; }

    // Drives the channel until `done` or the time limit; at the limit the queries are cancelled
    // (their callbacks run with ARES_ECANCELLED) so that nothing outlives the channel.
    void RunUntil(const bool& done)
    {
        while (!done) {
            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            const int mask = ares_getsock(m_channel, sockets, ARES_GETSOCK_MAXNUM);
            pollfd fds[ARES_GETSOCK_MAXNUM];
            nfds_t count = 0;
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
                short events = 0;
                if (ARES_GETSOCK_READABLE(mask, i))
                    events |= POLLIN;
                if (ARES_GETSOCK_WRITABLE(mask, i))
                    events |= POLLOUT;
                if (events)
                    fds[count++] = pollfd{sockets[i], events, 0};
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || count == 0) {
                ares_cancel(m_channel);
                return;
            }
            timeval maxWait{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
            timeval wait{};
            const timeval* next = ares_timeout(m_channel, &maxWait, &wait);
            const int waitMs = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
            const int ready = poll(fds, count, waitMs);
            if (ready <= 0) {
                ares_process_fd(m_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // retries and timeouts
                continue;
            }
            for (nfds_t i = 0; i < count; ++i) {
                const ares_socket_t readFd = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
                const ares_socket_t writeFd = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
                if (readFd != ARES_SOCKET_BAD || writeFd != ARES_SOCKET_BAD)
                    ares_process_fd(m_channel, readFd, writeFd);
            }
        }
    }

private:
    ares_channel m_channel = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
};

struct MxQuery {
    bool done = false;
    int result = -1;
    std::vector<MxRecord>* records = nullptr;
};

void OnMxAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length)
{
    auto* query = static_cast<MxQuery*>(arg);
    query->done = true;
    if (status != ARES_SUCCESS)
        return;
    ares_mx_reply* replies = nullptr;
    if (ares_parse_mx_reply(answer, length, &replies) != ARES_SUCCESS)
        return;
    for (const ares_mx_reply* mx = replies; mx; mx = mx->next)
        query->records->push_back(MxRecord{mx->priority, mx->host ? mx->host : ""});
    ares_free_data(replies);
    query->result = query->records->empty() ? -1 : 0;
}

struct HostQuery {
    bool done = false;
    std::string address;
};

void OnHostAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* info)
{
    auto* query = static_cast<HostQuery*>(arg);
    query->done = true;
    if (status == ARES_SUCCESS && info && info->nodes && info->nodes->ai_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->nodes->ai_addr)->sin_addr, text, sizeof text);
        query->address = text;
    }
    if (info)
        ares_freeaddrinfo(info);
}

bool IsDottedQuad(const std::string& host)
{
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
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

int LookupMx(const std::string& domain, const MxLookupConfig& config, std::vector<MxRecord>& records)
{
    records.clear();
    if (!IsLookupDomain(domain))
        return -1;
    MxQuery query; // outlives the channel, whose end may still call back
    query.records = &records;
    CAresChannel channel(config);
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
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i].preference != sorted[i - 1].preference)
            hosts.push_back(sorted[i].host);
    }
    return hosts;
}

std::string ResolveHost(const std::string& host, const MxLookupConfig& config)
{
    if (IsDottedQuad(host))
        return host;
    if (host.empty())
        return {};
    HostQuery query; // outlives the channel, whose end may still call back
    CAresChannel channel(config);
    if (!channel.Get())
        return {};
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_INET; // the SMTP client connects over IPv4
    ares_getaddrinfo(channel.Get(), host.c_str(), nullptr, &hints, OnHostAnswer, &query);
    channel.RunUntil(query.done);
    return query.address;
}
