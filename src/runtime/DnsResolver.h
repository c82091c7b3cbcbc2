#pragma once
// The program's one name resolver: c-ares, asked with a time limit and a cancel check, so that no
// lookup waits on the system resolver. The MX lookup of direct delivery and every connect by host
// name go through it.

#include <functional>
#include <string>

struct ares_channeldata;

// Where and how long to ask. Tests point the server at their own DNS server on loopback.
struct ResolverConfig {
    std::string server;        // "address:port" of the DNS server; empty = the system's resolvers
    int timeoutMs = 5000;      // whole lookup; a slower answer counts as no answer
};

// Answers true once the lookup should stop; an empty function never cancels.
using CancelCheck = std::function<bool()>;

// One c-ares channel for one lookup, bounded by the configured time limit as a whole and ended
// within kCancelPollMs (TcpSocket.h) once the cancel check answers true.
class CDnsChannel {
public:
    CDnsChannel(const ResolverConfig& config, CancelCheck cancel);
    ~CDnsChannel();
    CDnsChannel(const CDnsChannel&) = delete;
    CDnsChannel& operator=(const CDnsChannel&) = delete;

    // The c-ares channel, or null when it could not be set up.
    ares_channeldata* Get() const { return m_channel; }
    // Drives the channel until `done`, the time limit or a cancel; then the queries left are
    // cancelled (their callbacks run with ARES_ECANCELLED), so that nothing outlives the channel.
    void RunUntil(const bool& done);

private:
    ares_channeldata* m_channel = nullptr;
    long long m_deadlineMs = 0;
    CancelCheck m_cancel;
};

// True for an IPv4 dotted quad.
[[nodiscard]] bool IsDottedQuad(const std::string& host);

// The first IPv4 address of a host name as a dotted quad (the mail clients connect over IPv4); a
// dotted quad is returned as it is. Empty when the name does not resolve within the time limit or
// the lookup was cancelled.
std::string ResolveHost(const std::string& host, const ResolverConfig& config, const CancelCheck& cancel = {});
