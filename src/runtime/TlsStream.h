#pragma once
// CTlsStream: the client side of one TLS session (OpenSSL) over a connected, non-blocking stream
// socket. It never waits: every call does what it can at once and says what it needs next, so
// the socket above it keeps the time limits and the cancel check in one place.
//
// Calling order: Begin, then Handshake until Done, then Read/Write, then Shutdown (optional).
// Peers are checked against the system's trust store plus an optional CA file; with
// TlsVerify::Peer the certificate chain must verify and name the host (a DNS name, or an IP
// address written as such); with TlsVerify::None any certificate is taken (encryption only).

#include <memory>
#include <string>

enum class TlsVerify { Peer, None };

// What a call achieved: Done (count holds the bytes moved for Read/Write), WantRead/WantWrite
// (call again once the socket is readable/writable), Closed (the peer ended the session or the
// connection), Failed (protocol or certificate error; the session is unusable).
enum class TlsStatus { Done, WantRead, WantWrite, Closed, Failed };

// Why a handshake failed, as far as the certificate check tells: the name does not match, the
// chain leads to no trusted CA, another certificate fault (expired, say), or none of these (the
// peer speaks no TLS, or no common protocol).
enum class TlsProblem { NameMismatch, Untrusted, Certificate, Protocol };

class CTlsStream {
public:
    CTlsStream();
    ~CTlsStream();
    CTlsStream(const CTlsStream&) = delete;
    CTlsStream& operator=(const CTlsStream&) = delete;

    // Sets up a client session on fd for hostName (used for SNI and the name check). caFile, when
    // not empty, names a PEM file of further trusted CA certificates. False when the session
    // cannot be set up (for example an unreadable CA file).
    [[nodiscard]] bool Begin(int fd, const char* hostName, TlsVerify verify, const char* caFile);
    [[nodiscard]] TlsStatus Handshake();
    [[nodiscard]] TlsStatus Read(void* buffer, int size, int& count);
    [[nodiscard]] TlsStatus Write(const void* data, int length, int& count);
    // Sends the close notification if it can go out at once; never waits for the peer's.
    void Shutdown();

    // After a failed Handshake: why.
    TlsProblem GetProblem() const;
    // After a completed Handshake: the protocol ("TLSv1.3") and the peer certificate's subject
    // ("/CN=mail.example.jp"); empty before, or without a certificate.
    std::string GetProtocol() const;
    std::string GetPeerSubject() const;

private:
    struct Session;
    // One SSL_read or SSL_write (call) of length bytes, with its outcome mapped.
    template <typename Call>
    TlsStatus Transfer(int length, int& count, Call call);

    std::unique_ptr<Session> m_session;
};
