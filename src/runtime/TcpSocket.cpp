// CTcpSocket over POSIX sockets. Every blocking step is a poll() with a deadline, sliced into
// kCancelPollMs pieces when a cancel check is set, so a stopping worker never waits out a limit.

#include "runtime/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// Runs a non-blocking IPv4 connection, optionally under TLS, behind calls that appear to block.
// Connect resolves a name and passes the address to ConnectAddress. Sending, receiving and the TLS
// handshake try the operation first and call WaitReady only when it cannot proceed, then try
// again. DeadlineAfter sets the time limits and caps them at the session end while a session is
// running. Fail stores the reason in m_failure and yields the -1 that callers return.
bool IsTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A kernel short of buffer space has no readiness to wait for; pause briefly instead of spinning.
constexpr int kNoBufferPauseMs = 10;

SocketFailure FailureOfErrno(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return SocketFailure::Refused;
    case ETIMEDOUT:
        return SocketFailure::TimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH:
        return SocketFailure::Unreachable;
    case EPIPE:
    // Both mean that the peer has dropped the connection, so they share the reason used for an
    // orderly end.
    case ECONNRESET:
        return SocketFailure::Closed;
    default:
        return SocketFailure::Other;
    }
}

SocketFailure FailureOfTls(TlsProblem problem)
{
    switch (problem) {
    case TlsProblem::NameMismatch:
        return SocketFailure::TlsNameMismatch;
    case TlsProblem::Untrusted:
        return SocketFailure::TlsUntrusted;
    case TlsProblem::Certificate:
        return SocketFailure::TlsCertificate;
    case TlsProblem::Protocol:
        // Leaves the switch for the return below, which also covers a value outside the listed
        // ones.
        break;
    }
    return SocketFailure::TlsProtocol;
}

} // namespace

CTcpSocket::CTcpSocket()
{
    // The result can be ignored: ConnectAddress creates a socket itself when m_socket is negative.
    CreateSocket();
}

CTcpSocket::~CTcpSocket()
{
    Close();
}

bool CTcpSocket::CreateSocket()
{
    // Non-blocking mode leaves all waiting to WaitReady, where limits and cancellation apply. The
    // close-on-exec flag keeps the descriptor out of programs started by exec.
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_used = false;
    return m_socket >= 0;
}

int CTcpSocket::Connect(const char* host, int port)
{
    if (host == nullptr || *host == '\0') {
        return Fail(SocketFailure::NameNotFound);
    }
    // A copy, so the timeout shortened for this lookup does not stay in m_resolver. With a connect
    // limit of 10000 ms but 3000 ms of session left, the lookup gets about 3000.
    ResolverConfig config = m_resolver;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(DeadlineAfter(m_limits.connectMs) - Clock::now()).count();
    if (left <= 0) {
        return Fail(SocketFailure::TimedOut);
    }
    config.timeoutMs = static_cast<int>(left);
    const std::string dotted = ResolveHost(host, config, m_cancel);
    if (dotted.empty()) {
        // An empty answer does not tell why the lookup ended, so the cancel check is asked again
        // to choose the reason.
        return Fail(m_cancel && m_cancel() ? SocketFailure::Cancelled : SocketFailure::NameNotFound);
    }
    return ConnectAddress(dotted.c_str(), port);
}

int CTcpSocket::ConnectAddress(const char* dotted, int port)
{
    in_addr parsed{};
    // Only a numeric IPv4 address passes, and the -1 that ParsePortNumber returns for bad text is
    // refused here.
    if (dotted == nullptr || inet_pton(AF_INET, dotted, &parsed) != 1 || port < 0 || port > 65535) {
        return Fail(SocketFailure::Other);
    }
    m_address = sockaddr_in{};
    m_address.sin_family = AF_INET;
    m_address.sin_port = htons(static_cast<std::uint16_t>(port));
    m_address.sin_addr = parsed;

    // A socket whose connect was tried cannot be connected again portably: start afresh.
    if (m_socket >= 0 && m_used) {
        // Release rather than Close, which would also end the session and lift its overall time
        // limit from the new attempt.
        Release();
    }
    if (m_socket < 0 && !CreateSocket()) {
        return Fail(SocketFailure::Other);
    }
    m_used = true;
    m_failure = SocketFailure::None;
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) == 0) {
        return 0;
    }
    // With either of these two errors the attempt goes on in the background, so it is waited for
    // rather than failed.
    if (errno != EINPROGRESS && errno != EINTR) {
        return Fail(FailureOfErrno(errno));
    }
    // The connect limit starts afresh here; time spent in ResolveHost is not deducted, though the
    // session end still caps it.
    if (!WaitReady(Direction::Write, DeadlineAfter(m_limits.connectMs))) {
        return -1;
    }
    // Writability only shows that the attempt has finished. SO_ERROR tells how: 0 for connected,
    // otherwise the error.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return Fail(FailureOfErrno(errno));
    }
    return error != 0 ? Fail(FailureOfErrno(error)) : 0;
}

int CTcpSocket::Send(const void* data, int length, int flags)
{
    // Unusable arguments or a missing socket give -1 without changing m_failure.
    if (length < 0 || (length > 0 && data == nullptr) || m_socket < 0) {
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    // Each piece gets its own deadline, so a long transfer is not held to a single waitMs. If a
    // later piece fails the result is -1, although earlier ones may already have gone out.
    for (int offset = 0; offset < length; offset += kSendPieceBytes) {
        if (!SendPiece(bytes + offset, std::min(kSendPieceBytes, length - offset), flags)) {
            return -1;
        }
    }
    return length;
}

bool CTcpSocket::SendPiece(const char* data, int length, int flags)
{
    // Set once per piece, so a partial send does not extend the limit.
    const Clock::time_point deadline = DeadlineAfter(m_limits.waitMs);
    int sent = 0;
    while (sent < length) {
        Direction waitFor = Direction::Write;
        if (m_tls) {
            int count = 0;
            const TlsStatus status = m_tls->Write(data + sent, length - sent, count);
            if (status == TlsStatus::Done) {
                sent += count;
                continue;
            }
            if (status != TlsStatus::WantRead && status != TlsStatus::WantWrite) {
                Fail(status == TlsStatus::Closed ? SocketFailure::Closed : SocketFailure::TlsProtocol);
                return false;
            }
            // TLS may have to read from the peer before it can go on writing, so the stream
            // decides which direction to wait for.
            waitFor = status == TlsStatus::WantRead ? Direction::Read : Direction::Write;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE,
            // which by default ends the process.
            const ssize_t count = send(m_socket, data + sent, static_cast<size_t>(length - sent), flags | MSG_NOSIGNAL);
            if (count >= 0) {
                sent += static_cast<int>(count);
                continue;
            }
            if (errno == ENOBUFS) {
                // poll() without descriptors is a plain sleep. WaitReady still runs afterwards, so
                // the deadline and the cancel check apply to this case too.
                poll(nullptr, 0, kNoBufferPauseMs);
            } else if (!IsTransient(errno)) {
                Fail(FailureOfErrno(errno));
                return false;
            }
        }
        if (!WaitReady(waitFor, deadline)) {
            return false;
        }
    }
    return true;
}

int CTcpSocket::Receive(void* buffer, int size, int flags)
{
    if (size <= 0 || buffer == nullptr || m_socket < 0) {
        return -1;
    }
    const Clock::time_point deadline = DeadlineAfter(m_limits.waitMs);
    // Reading comes before waiting because a TLS stream may already hold decrypted bytes that
    // poll() on the socket cannot show. The result may be shorter than size; 0 means that the peer
    // ended the connection.
    for (;;) {
        Direction waitFor = Direction::Read;
        if (m_tls) {
            int count = 0;
            switch (m_tls->Read(buffer, size, count)) {
            case TlsStatus::Done:
                return count;
            case TlsStatus::Closed:
                m_failure = SocketFailure::Closed;
                return 0;
            case TlsStatus::Failed:
                return Fail(SocketFailure::TlsProtocol);
            case TlsStatus::WantRead:
                break;
            case TlsStatus::WantWrite:
                waitFor = Direction::Write;
                break;
            }
        } else {
            const ssize_t count = recv(m_socket, buffer, static_cast<size_t>(size), flags);
            if (count == 0) {
                m_failure = SocketFailure::Closed;
            }
            if (count >= 0) {
                return static_cast<int>(count);
            }
            if (!IsTransient(errno)) {
                return Fail(FailureOfErrno(errno));
            }
        }
        if (!WaitReady(waitFor, deadline)) {
            return -1;
        }
    }
}

int CTcpSocket::Close()
{
    m_inSession = false;
    return Release();
}

int CTcpSocket::Release()
{
    if (m_tls) {
        // TLS is shut down while the descriptor is still open, since its closing message travels
        // over that socket.
        m_tls->Shutdown();
        m_tls.reset();
    }
    if (m_socket < 0) {
        return 0;
    }
    shutdown(m_socket, SHUT_RDWR);
    const int result = close(m_socket);
    // Cleared even when close() reports an error, so a second call cannot close a descriptor
    // number that has since been reused.
    m_socket = -1;
    m_used = false;
    return result;
}

int CTcpSocket::StartTls(const char* hostName, TlsVerify verify)
{
    if (m_socket < 0 || m_tls) {
        return -1;
    }
    // Kept even when the handshake fails, so that nothing is ever sent in the clear afterwards.
    m_tls = std::make_unique<CTlsStream>();
    if (!m_tls->Begin(m_socket, hostName, verify, m_trustLocation)) {
        return Fail(SocketFailure::Other);
    }
    const Clock::time_point deadline = DeadlineAfter(m_limits.waitMs);
    for (;;) {
        const TlsStatus status = m_tls->Handshake();
        if (status == TlsStatus::Done) {
            return 0;
        }
        if (status != TlsStatus::WantRead && status != TlsStatus::WantWrite) {
            return Fail(FailureOfTls(m_tls->GetProblem()));
        }
        if (!WaitReady(status == TlsStatus::WantRead ? Direction::Read : Direction::Write, deadline)) {
            return -1;
        }
    }
}

void CTcpSocket::BeginSession()
{
    m_failure = SocketFailure::None;
    m_inSession = true;
    // The end is fixed here from the limit in force now; changing sessionMs later does not move
    // it.
    m_sessionEnd = Clock::now() + std::chrono::milliseconds(m_limits.sessionMs);
}

void CTcpSocket::Attach(int descriptor)
{
    Close();
    // Takes ownership: Close will close this descriptor. Marking it used makes a later
    // ConnectAddress replace it instead of connecting it again.
    m_socket = descriptor;
    m_used = true;
    if (m_socket >= 0) {
        // Adds non-blocking mode to the flags already set; without it send and recv could block
        // past their deadlines.
        fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK);
        fcntl(m_socket, F_SETFD, FD_CLOEXEC);
    }
}

CTcpSocket::Clock::time_point CTcpSocket::DeadlineAfter(int limitMs) const
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // With a 30000 ms limit and 5000 ms of session left, the deadline is 5000 ms away.
    return m_inSession ? std::min(deadline, m_sessionEnd) : deadline;
}

int CTcpSocket::Fail(SocketFailure failure)
{
    m_failure = failure;
    return -1;
}

bool CTcpSocket::WaitReady(Direction direction, Clock::time_point deadline)
{
    pollfd entry{m_socket, static_cast<short>(direction == Direction::Read ? POLLIN : POLLOUT), 0};
    for (;;) {
        // Checked before the time, so a wait that is both cancelled and expired reports Cancelled.
        if (m_cancel && m_cancel()) {
            Fail(SocketFailure::Cancelled);
            return false;
        }
        // Rounding up turns a remaining 0.4 ms into 1, so the wait neither expires early nor spins
        // with a zero timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            Fail(SocketFailure::TimedOut);
            return false;
        }
        const int slice = static_cast<int>(std::min<long long>(left, m_cancel ? kCancelPollMs : INT_MAX));
        // A finished slice or a signal leads back to the top, where the remaining time is
        // recomputed from the fixed deadline, so interruptions do not lengthen the wait.
        const int ready = poll(&entry, 1, slice);
        if (ready > 0) {
            return true;  // readiness, hang-up or error: the next call reports which
        }
        if (ready < 0 && errno != EINTR) {
            Fail(FailureOfErrno(errno));
            return false;
        }
    }
}
