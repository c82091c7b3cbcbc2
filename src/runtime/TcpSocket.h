#pragma once
// CTcpSocket: one TCP stream to an IPv4 host given by name or as a dotted quad; the base of the
// SMTP and POP3 clients. Raw bytes go in and out in the clear or, after StartTls, inside TLS; the
// clients send and receive the same way in both cases.
//
// Nothing here waits without end. A connect waits at most connectMs; each wait for data to arrive
// (or for room to send, or for a TLS handshake) at most waitMs; all waits between BeginSession and
// Close together at most sessionMs. A wait also ends within kCancelPollMs once the cancel check
// answers true. A wait that ends early makes the call fail (-1); the clients report that with the
// code of their step.
//
// The socket is non-blocking underneath and sends with MSG_NOSIGNAL, so a peer that goes away
// never raises SIGPIPE. The descriptor is -1 when none is held (0 is a valid descriptor here).
// One object belongs to one thread.

#include "runtime/DnsResolver.h"
#include "runtime/Str.h"
#include "runtime/TlsStream.h"

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>

// An unreachable host is given up after 30 s; the mail workers try again on their next pass.
inline constexpr int kConnectTimeLimitMs = 30'000;
// Mail servers pause for greylisting, DNS and content checks, but answer within two minutes.
inline constexpr int kWaitTimeLimitMs = 120'000;
// One SMTP or POP3 session as a whole, so that a peer trickling bytes cannot hold a worker.
inline constexpr int kSessionTimeLimitMs = 600'000;
// How often a wait asks the cancel check: a stopping worker is free within a tenth of a second.
inline constexpr int kCancelPollMs = 100;
// Largest block handed to one send call.
inline constexpr int kSendPieceBytes = 1'048'576;

// Why the latest connect, TLS start, send or receive failed, for an administrator's diagnosis;
// the calls' results mean what they always did.
enum class SocketFailure {
    None,
    NameNotFound,     // the host name did not resolve
    Refused,          // nobody listens on that port
    TimedOut,         // a time limit ran out
    Unreachable,      // no route to the host or network
    Cancelled,        // the cancel check answered true
    Closed,           // the peer ended the connection
    TlsNameMismatch,  // the certificate names another host
    TlsUntrusted,     // the certificate chain leads to no trusted CA
    TlsCertificate,   // another certificate fault (expired, ...)
    TlsProtocol,      // no TLS handshake came about (the peer speaks none, or no common protocol)
    Other,
};

struct SocketTimeLimits {
    int connectMs = kConnectTimeLimitMs;
    int waitMs = kWaitTimeLimitMs;
    int sessionMs = kSessionTimeLimitMs;
};

class CTcpSocket {
public:
    // Creates a TCP stream socket at once.
    CTcpSocket();
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Resolves host (a name or a dotted quad) with the program's resolver (DnsResolver.h) and
    // connects to its first IPv4 address. The lookup is bounded by the connect limit and the
    // session and ends on cancel, like every other wait. 0, or -1 when the name does not resolve
    // (the address stays untouched) or the connect fails.
    [[nodiscard]] int Connect(const char* host, int port);
    // Which DNS server Connect asks (the time limit is the connect limit); default the system's.
    void SetResolver(const ResolverConfig& config) { m_resolver = config; }
    // Connects to a dotted quad and port (0-65535). -1 when the text is no dotted quad, the port is
    // out of range, or the connect fails, is refused or runs out of time. A socket that was used
    // for a connect before is replaced by a fresh one.
    [[nodiscard]] int ConnectAddress(const char* dotted, int port);
    // Sends the whole block, in pieces of at most kSendPieceBytes, waiting for room as needed
    // (flags are added to the send call of a plain connection). Returns length, 0 for an empty
    // block, or -1 when any piece fails or a wait ends early; bytes before the failure may have
    // gone out.
    [[nodiscard]] int Send(const void* data, int length, int flags = 0);
    // One receive: waits for data, then returns the bytes received (at most size), 0 when the peer
    // closed the connection, -1 on error, time-out or cancel. flags apply to a plain connection.
    [[nodiscard]] int Receive(void* buffer, int size, int flags = 0);
    // Ends TLS (its close notice is sent only if it can go at once), shuts the connection down in
    // both directions and closes the socket; ends the session. Returns the result of the close,
    // 0 when nothing was held.
    int Close();

    // Starts TLS on the connected socket for hostName (SNI and, with TlsVerify::Peer, the name the
    // certificate must carry). 0, or -1 when the handshake fails, runs out of time, or the
    // certificate is refused. After a failure every later Send and Receive fails too: the
    // connection never falls back to the clear.
    [[nodiscard]] int StartTls(const char* hostName, TlsVerify verify);
    bool IsTls() const { return m_tls != nullptr; }
    // Of the TLS session in progress: its protocol and the peer certificate's subject (CTlsStream).
    std::string GetTlsProtocol() const { return m_tls ? m_tls->GetProtocol() : std::string(); }
    std::string GetTlsPeerSubject() const { return m_tls ? m_tls->GetPeerSubject() : std::string(); }
    // Why the latest failing call failed; None since BeginSession or a successful connect.
    SocketFailure GetLastFailure() const { return m_failure; }
    // A PEM file or hashed directory of CA certificates trusted besides the system's store by
    // later StartTls calls; empty for the system store alone.
    void SetTrustLocation(const char* path) { m_trustLocation = path; }

    void SetTimeLimits(const SocketTimeLimits& limits) { m_limits = limits; }
    const SocketTimeLimits& GetTimeLimits() const { return m_limits; }
    // Starts the session clock: from now until Close, every wait ends at the latest sessionMs on.
    void BeginSession();
    // Asked while waiting, on the socket's thread; once it answers true, the wait in progress and
    // every later one fail. An empty function (the default) never cancels.
    void SetCancelCheck(std::function<bool()> check) { m_cancel = std::move(check); }

    // Takes over a connected stream descriptor (for example one end of a socket pair); a socket
    // held before is closed first.
    void Attach(int descriptor);
    int GetHandle() const { return m_socket; }
    // The address of the last connect: family, port and IPv4 address in network byte order.
    const sockaddr_in& GetAddress() const { return m_address; }

private:
    using Clock = std::chrono::steady_clock;
    enum class Direction { Read, Write };

    bool CreateSocket();
    // Close without ending the session.
    int Release();
    // The end of a wait that may take limitMs, not later than the end of the session.
    Clock::time_point DeadlineAfter(int limitMs) const;
    // Waits until the socket is ready in the direction. False at the deadline, on cancel or error
    // (recorded as the failure).
    bool WaitReady(Direction direction, Clock::time_point deadline);
    // Records why a call failed; answers -1 for the call to return.
    int Fail(SocketFailure failure);
    // Sends one piece completely; false on failure.
    bool SendPiece(const char* data, int length, int flags);

    int m_socket = -1;
    sockaddr_in m_address{};
    bool m_used = false;  // a connect was tried on the held socket
    std::unique_ptr<CTlsStream> m_tls;
    CStr m_trustLocation;
    SocketTimeLimits m_limits;
    bool m_inSession = false;
    Clock::time_point m_sessionEnd{};
    std::function<bool()> m_cancel;
    ResolverConfig m_resolver;
    SocketFailure m_failure = SocketFailure::None;
};
