// The c-ares channel and host lookups. Every wait is a poll() with a deadline, sliced into
// kCancelPollMs pieces so that a cancel is seen promptly.

#include "runtime/DnsResolver.h"

#include "runtime/TcpSocket.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Tries per server within the time limit: one lost UDP answer should not fail a lookup.
constexpr int kTriesPerLookup = 2;

long long SteadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Goes through call_once because lookups may start on several threads at once; a later caller
// waits until the first has finished the setup.
void InitAresOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

struct HostQuery {
    bool done = false;
    std::string address;
};

// Sets `done` whatever the status, since RunUntil loops on it; a failed or cancelled query ends
// with `address` still empty. Only the first node of the answer is looked at.
void OnHostAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* info)
{
    auto* query = static_cast<HostQuery*>(arg);
    query->done = true;
    if (status == ARES_SUCCESS && info && info->nodes && info->nodes->ai_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->nodes->ai_addr)->sin_addr, text, sizeof text);
        query->address = text;
    }
    // The callback owns the answer and must free it, also when it was not used.
    if (info)
        ares_freeaddrinfo(info);
}

} // namespace

// The deadline starts here, so channel setup counts against it.
CDnsChannel::CDnsChannel(const ResolverConfig& config, CancelCheck cancel)
    : m_deadlineMs(SteadyNowMs() + std::max(config.timeoutMs, 1)), m_cancel(std::move(cancel))
{
    InitAresOnce();
    ares_options options{};
    // The default 5000 ms over 2 tries gives 2500 ms as the timeout handed to c-ares; m_deadlineMs
    // still bounds the whole lookup.
    options.timeout = std::max(config.timeoutMs / kTriesPerLookup, 1);
    options.tries = kTriesPerLookup;
    if (ares_init_options(&m_channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
        m_channel = nullptr;
        return;
    }
    // A server list that is refused leaves no channel, so Get() gives null and the lookup does not
    // fall back to the system's resolvers.
    if (!config.server.empty() && ares_set_servers_ports_csv(m_channel, config.server.c_str()) != ARES_SUCCESS) {
        ares_destroy(m_channel);
        m_channel = nullptr;
    }
}

CDnsChannel::~CDnsChannel()
{
    if (m_channel)
        ares_destroy(m_channel);
}

// `done` must refer to the live flag the callback sets, because it changes during the c-ares calls
// below.
void CDnsChannel::RunUntil(const bool& done)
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
        const long long left = m_deadlineMs - SteadyNowMs();
        // With no socket to watch there is nothing to wait for, so that ends the lookup like a
        // passed deadline.
        if (left <= 0 || count == 0 || (m_cancel && m_cancel())) {
            ares_cancel(m_channel);
            return;
        }
        timeval maxWait{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
        timeval wait{};
        const timeval* next = ares_timeout(m_channel, &maxWait, &wait);
        // Rounds up to whole milliseconds: 400 us gives (400 + 999) / 1000 = 1. Rounding down to 0
        // would spin through poll() until the timer expired.
        int waitMs = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
        if (m_cancel)
            waitMs = std::min(waitMs, kCancelPollMs);
        const int ready = poll(fds, count, waitMs);
        // An interrupted poll() (-1) is handled like a timeout; the next round recomputes the time
        // left.
        if (ready <= 0) {
            ares_process_fd(m_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // retries and timeouts
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Errors and hang-ups count as readable, so that c-ares meets the failure itself;
            // otherwise poll() would keep reporting them at once.
            const ares_socket_t readFd = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
            const ares_socket_t writeFd = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
            if (readFd != ARES_SOCKET_BAD || writeFd != ARES_SOCKET_BAD)
                ares_process_fd(m_channel, readFd, writeFd);
        }
    }
}

bool IsDottedQuad(const std::string& host)
{
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

std::string ResolveHost(const std::string& host, const ResolverConfig& config, const CancelCheck& cancel)
{
    if (IsDottedQuad(host))
        return host;
    if (host.empty())
        return {};
    HostQuery query; // outlives the channel, whose end may still call back
    CDnsChannel channel(config, cancel);
    if (!channel.Get())
        return {};
    ares_addrinfo_hints hints{};
    // Asks for IPv4 only, matching the sockaddr_in cast in OnHostAnswer.
    hints.ai_family = AF_INET;
    ares_getaddrinfo(channel.Get(), host.c_str(), nullptr, &hints, OnHostAnswer, &query);
    channel.RunUntil(query.done);
    return query.address;
}
