// CTlsStream: one OpenSSL client session per connection. Each session has its own context, so the
// trust settings of one connection never leak into another; loading the system store costs a few
// milliseconds, small against a mail session.

#include "runtime/TlsStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace {

// The descriptor itself is stored in the BIO's data pointer, put there by Begin; there is no
// memory behind it to read or free.
int DescriptorOf(BIO* bio)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

// These errors mean "not now" rather than a broken connection. EINTR is among them, so an
// interrupted call is tried again instead of ending the session.
bool IsTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when the peer has gone and
// would end the whole process; this one sends with MSG_NOSIGNAL instead.
int SocketWrite(BIO* bio, const char* data, int length)
{
    // A retry flag left from an earlier call would make a hard error look like a wait.
    BIO_clear_retry_flags(bio);
    const ssize_t sent = send(DescriptorOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    // The flag is what lets SSL_get_error answer WANT_WRITE for this -1; any other error stays
    // unflagged and ends the session.
    if (sent < 0 && IsTransient(errno)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(sent);
}

int SocketRead(BIO* bio, char* buffer, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t received = recv(DescriptorOf(bio), buffer, static_cast<size_t>(size), 0);
    // The 0 that recv gives at the end of the stream sets no retry flag, so it is not taken for a
    // wait.
    if (received < 0 && IsTransient(errno)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(received);
}

// OpenSSL flushes the BIO while sending handshake messages and needs a positive answer. Nothing is
// buffered here, so 1 is correct at once; every other command gets 0.
long SocketControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* SocketMethod()
{
    // Built once, by the first caller, and never freed, since BIOs keep pointing to it. A failed
    // creation is remembered as null, which Begin tests.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* created = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "memora socket");
        if (created != nullptr) {
            BIO_meth_set_write(created, SocketWrite);
            BIO_meth_set_read(created, SocketRead);
            BIO_meth_set_ctrl(created, SocketControl);
        }
        return created;
    }();
    return method;
}

bool IsAddressLiteral(const char* host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

bool AddTrust(SSL_CTX* context, const char* location)
{
    struct stat status {};
    if (stat(location, &status) != 0) {
        return false;
    }
    const bool directory = S_ISDIR(status.st_mode);
    // For a directory, OpenSSL only notes the path and looks up certificates by hashed name during
    // verification, so a directory without usable files is still accepted here.
    return SSL_CTX_load_verify_locations(context, directory ? nullptr : location, directory ? location : nullptr) == 1;
}

} // namespace

// Owns the context and the SSL object, and through the latter the BIO. Both free functions accept
// null, so Begin may drop a half-built session at any step. The descriptor is not closed here; it
// belongs to the caller.
struct CTlsStream::Session {
    ~Session()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    // True from a completed handshake until the first error: OpenSSL forbids a shutdown after a
    // fatal error.
    bool established = false;

    // Must directly follow the failed call on the same thread, because SSL_get_error also looks at
    // the thread's error queue. The two want answers leave established alone; all others clear it,
    // after which Shutdown sends nothing.
    TlsStatus StatusOf(int result)
    {
        switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return TlsStatus::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return TlsStatus::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
        case SSL_ERROR_SYSCALL:
            established = false;
            return TlsStatus::Closed;
        default:
            established = false;
            return TlsStatus::Failed;
        }
    }
};

// Defined here, where Session is a complete type, as the unique_ptr to it requires.
CTlsStream::CTlsStream() = default;
CTlsStream::~CTlsStream() = default;

// Builds the session in a local and installs it as the last step, so after false no session is
// held and later calls answer Failed. Nothing is sent yet; the traffic starts with Handshake.
bool CTlsStream::Begin(int fd, const char* hostName, TlsVerify verify, const char* caFile)
{
    m_session.reset();
    const bool haveName = hostName != nullptr && *hostName != '\0';
    if (verify == TlsVerify::Peer && !haveName) {
        return false;  // nothing to check the certificate against
    }
    auto session = std::make_unique<Session>();
    session->context = SSL_CTX_new(TLS_client_method());
    if (session->context == nullptr || SocketMethod() == nullptr) {
        return false;
    }
    SSL_CTX_set_min_proto_version(session->context, TLS1_2_VERSION);
    // A write may then return after one TLS record of at most 16384 bytes: of a 40000-byte block,
    // count may be 16384, and the caller must send the remaining 23616 itself.
    SSL_CTX_set_mode(session->context, SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (SSL_CTX_set_default_verify_paths(session->context) != 1) {
        return false;
    }
    if (caFile != nullptr && *caFile != '\0' && !AddTrust(session->context, caFile)) {
        return false;
    }
    // With SSL_VERIFY_NONE the handshake goes on whatever the certificate check finds, the name
    // check set below included.
    SSL_CTX_set_verify(session->context, verify == TlsVerify::Peer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    session->ssl = SSL_new(session->context);
    if (session->ssl == nullptr) {
        return false;
    }
    if (haveName) {
        if (IsAddressLiteral(hostName)) {
            // An address is compared with the certificate's IP entries. No SNI is sent for it, as
            // SNI carries DNS names only.
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), hostName) != 1) {
                return false;
            }
        } else {
            // "*.example.jp" still matches mail.example.jp, but a pattern such as "m*.example.jp"
            // does not.
            SSL_set_hostflags(session->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (SSL_set1_host(session->ssl, hostName) != 1 || SSL_set_tlsext_host_name(session->ssl, hostName) != 1) {
                return false;
            }
        }
    }
    BIO* bio = BIO_new(SocketMethod());
    if (bio == nullptr) {
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    BIO_set_init(bio, 1);
    // One BIO serves both directions, and the SSL object takes over its single reference, so it
    // must not be freed here.
    SSL_set_bio(session->ssl, bio, bio);
    m_session = std::move(session);
    return true;
}

TlsStatus CTlsStream::Handshake()
{
    if (!m_session) {
        return TlsStatus::Failed;
    }
    // An error left in this thread's queue by another session would make SSL_get_error report a
    // failure where this one only has to wait.
    ERR_clear_error();
    const int result = SSL_connect(m_session->ssl);
    if (result == 1) {
        m_session->established = true;
        return TlsStatus::Done;
    }
    return m_session->StatusOf(result);
}

template <typename Call>
TlsStatus CTlsStream::Transfer(int length, int& count, Call call)
{
    count = 0;
    if (!m_session) {
        return TlsStatus::Failed;
    }
    // A Done with count 0 therefore means that nothing was asked for; the end of the stream is
    // reported as Closed.
    if (length <= 0) {
        return TlsStatus::Done;
    }
    ERR_clear_error();
    const int result = call();
    if (result > 0) {
        count = result;
        return TlsStatus::Done;
    }
    return m_session->StatusOf(result);
}

// One record can hold more than size bytes; the rest stays inside OpenSSL, where a wait on the
// socket does not see it. Callers should read first and wait only on WantRead or WantWrite.
TlsStatus CTlsStream::Read(void* buffer, int size, int& count)
{
    return Transfer(size, count, [&] { return SSL_read(m_session->ssl, buffer, size); });
}

// After a want answer, repeat the call with the same buffer and length; OpenSSL rejects a retry
// whose buffer has moved.
TlsStatus CTlsStream::Write(const void* data, int length, int& count)
{
    return Transfer(length, count, [&] { return SSL_write(m_session->ssl, data, length); });
}

void CTlsStream::Shutdown()
{
    if (m_session && m_session->established) {
        ERR_clear_error();
        SSL_shutdown(m_session->ssl);
        ERR_clear_error();
    }
}

TlsProblem CTlsStream::GetProblem() const
{
    if (!m_session) {
        return TlsProblem::Protocol;
    }
    switch (SSL_get_verify_result(m_session->ssl)) {
    // This is also the value before any certificate was checked, so a handshake that broke off
    // earlier lands here.
    case X509_V_OK:
        return TlsProblem::Protocol;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsProblem::NameMismatch;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TlsProblem::Untrusted;
    default:
        return TlsProblem::Certificate;
    }
}

std::string CTlsStream::GetProtocol() const
{
    return m_session && m_session->established ? SSL_get_version(m_session->ssl) : "";
}

std::string CTlsStream::GetPeerSubject() const
{
    if (!m_session || !m_session->established) {
        return {};
    }
    X509* certificate = SSL_get1_peer_certificate(m_session->ssl);
    if (certificate == nullptr) {
        return {};
    }
    std::string subject;
    // Given no buffer, OpenSSL allocates the line itself, hence the copy and the OPENSSL_free.
    if (char* line = X509_NAME_oneline(X509_get_subject_name(certificate), nullptr, 0)) {
        subject = line;
        OPENSSL_free(line);
    }
    X509_free(certificate);
    return subject;
}
