/*
 * Runs one browser sign-in over a listening socket on 127.0.0.1. Begin has to come first: it makes
 * the verifier and the state, opens the listener and builds the sign-in address from all three.
 * WaitForRedirect then takes the browser's request through AcceptRequest, splits its query,
 * compares the state and trades the code for tokens with RequestTokens. The verifier, state and
 * redirect address stay in members because the second step must use the very values the first one
 * sent.
 */
#include "oauth/LoopbackSignIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <map>
#include <utility>

namespace {

// Longest single poll, so the waiting loop comes back to the cancel check about ten times a
// second.
constexpr int kSliceMs = 100;
// The browser's request line and headers; anything longer is not a redirect of ours.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;
// After the connection, the request itself comes at once.
constexpr int kRequestLimitMs = 5000;

// Takes three bytes at a time as one 24-bit number and cuts it into 6-bit indexes, highest first.
// A short last group is filled with zero bits and gives only the characters its bytes need: one
// byte 0xFF makes the value 0xFF0000, indexes 63 and 48, and so "_w" with no padding.
std::string Base64Url(const unsigned char* bytes, std::size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < length; i += 3) {
        const unsigned value = (bytes[i] << 16) | (i + 1 < length ? bytes[i + 1] << 8 : 0) | (i + 2 < length ? bytes[i + 2] : 0);
        // Three bytes give 4 characters, two give 3, one gives 2. For 32 bytes that is ten full
        // groups and a rest of two: 40 + 3 = 43.
        const std::size_t characters = i + 2 < length ? 4 : i + 1 < length ? 3 : 2;
        for (std::size_t k = 0; k < characters; ++k) {
            out += alphabet[(value >> (18 - 6 * k)) & 0x3F];
        }
    }
    return out;
}

// 32 random bytes as base64url: 43 characters, within RFC 7636's 43 to 128.
std::string RandomText()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Empty means the generator failed; Begin tests for it and stops, so no guessable verifier
        // or state is sent.
        return std::string();
    }
    return Base64Url(bytes, sizeof bytes);
}

// Splits what follows "?" at "&" and "=", decoding names and values only after the split, so an
// encoded "&" or "=" stays inside its value. A piece without "=" is dropped, and of two equal
// names the later one wins.
std::map<std::string, std::string> QueryOf(const std::string& target)
{
    std::map<std::string, std::string> query;
    const std::size_t mark = target.find('?');
    if (mark == std::string::npos) {
        return query;
    }
    std::size_t start = mark + 1;
    // The last piece sets start to size + 1, which ends the loop. With start equal to size, as
    // after a trailing "&", substr still gives a valid empty piece.
    while (start <= target.size()) {
        std::size_t end = target.find('&', start);
        end = end == std::string::npos ? target.size() : end;
        const std::string pair = target.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            query[UrlDecode(pair.substr(0, equals))] = UrlDecode(pair.substr(equals + 1));
        }
        start = end + 1;
    }
    return query;
}

} // namespace

// Hashes the verifier's characters as they are sent, not the 32 random bytes behind them, since
// the provider repeats this sum over the code_verifier text it receives.
std::string PkceChallenge(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64Url(digest, sizeof digest);
}

CLoopbackSignIn::CLoopbackSignIn(OAuthProvider provider, HttpLimits limits, std::function<bool()> cancel)
    : m_provider(std::move(provider)), m_limits(limits), m_cancel(std::move(cancel))
{
}

CLoopbackSignIn::~CLoopbackSignIn()
{
    // Still -1 when Begin opened no socket.
    if (m_listener >= 0) {
        close(m_listener);
    }
}

std::string CLoopbackSignIn::Begin(std::string& reason)
{
    m_verifier = RandomText();
    m_state = RandomText();
    if (m_verifier.empty() || m_state.empty()) {
        reason = "no random numbers";
        return std::string();
    }
    // Listening starts before the address is handed out, so a quick browser finds the port open
    // and waits in the backlog until AcceptRequest runs. SOCK_CLOEXEC keeps the socket out of
    // programs the process starts.
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to the loopback address, the port cannot be reached from other machines.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0: the system picks a free one, which getsockname then tells.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 4) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        reason = "cannot listen on 127.0.0.1";
        return std::string();
    }
    m_redirectUri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/callback";
    FormFields query = {{"response_type", "code"},
                        {"client_id", m_provider.clientId},
                        {"redirect_uri", m_redirectUri},
                        {"scope", m_provider.scope},
                        {"state", m_state},
                        {"code_challenge", PkceChallenge(m_verifier)},
                        {"code_challenge_method", "S256"},
                        // Without a fresh consent OpenID providers (Google among them) give no
                        // refresh token to a code grant, and the board could not keep its access.
                        {"prompt", "consent"}};
    // An endpoint that already carries a query, such as one ending in "?tenant=a", is continued
    // with "&" instead of a second "?".
    const char separator = m_provider.authorizationEndpoint.find('?') == std::string::npos ? '?' : '&';
    return m_provider.authorizationEndpoint + separator + FormEncode(query);
}

SignInOutcome CLoopbackSignIn::WaitForRedirect(int waitSeconds)
{
    bool cancelled = false;
    // Cancelling and running out of time both give an empty target, so the flag is tested first to
    // tell them apart.
    const std::string target = AcceptRequest(waitSeconds, cancelled);
    if (cancelled) {
        return {SignInResult::Cancelled, {}, "cancelled"};
    }
    if (target.empty()) {
        return {SignInResult::Expired, {}, "no answer from the browser in time"};
    }
    // Not const, because operator[] below adds an empty string for a name the redirect lacks. A
    // missing state thus compares as "" and fails against the non-empty one Begin made.
    std::map<std::string, std::string> query = QueryOf(target);
    // A redirect without our state may come from another page: its code is never used.
    if (query["state"] != m_state) {
        return {SignInResult::Failed, {}, "the redirect's state does not match"};
    }
    if (!query["error"].empty()) {
        // The reference stays valid while query["error"] is looked up again, since a std::map does
        // not move its elements.
        const std::string& description = query["error_description"];
        return {SignInResult::Denied, {}, description.empty() ? query["error"] : query["error"] + ": " + description};
    }
    // The provider compares redirect_uri with the one in the sign-in address and hashes
    // code_verifier to match the challenge, so both must be the members Begin set.
    const TokenExchange exchange = RequestTokens(m_provider,
                                                 {{"grant_type", "authorization_code"},
                                                  {"code", query["code"]},
                                                  {"redirect_uri", m_redirectUri},
                                                  {"code_verifier", m_verifier}},
                                                 m_limits, m_cancel);
    if (exchange.http.cancelled) {
        return {SignInResult::Cancelled, {}, "cancelled"};
    }
    if (exchange.Granted()) {
        return {SignInResult::SignedIn, exchange.token, {}};
    }
    return {SignInResult::Failed, {}, FailureReason(exchange.http, exchange.token)};
}

// Serves one connection at a time until a GET for the callback path arrives, the time runs out or
// the cancel check answers true. Each other request gets a 404 and the wait goes on.
std::string CLoopbackSignIn::AcceptRequest(int waitSeconds, bool& cancelled)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the limit right when the system time is changed.
    const auto end = Clock::now() + std::chrono::seconds(waitSeconds);
    while (Clock::now() < end) {
        if (m_cancel && m_cancel()) {
            cancelled = true;
            return std::string();
        }
        pollfd entry{m_listener, POLLIN, 0};
        if (m_listener < 0 || poll(&entry, 1, kSliceMs) < 0) {
            return std::string();
        }
        if ((entry.revents & POLLIN) == 0) {
            continue;
        }
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // The browser may have given up between poll and accept4; that costs this connection
            // only, not the sign-in.
            continue;
        }
        // The request line and headers, up to the empty line; only the line's target is used.
        std::string request;
        // A connection that sends nothing, or only part of its headers, holds up the listener for
        // about five seconds at most.
        const auto requestEnd = Clock::now() + std::chrono::milliseconds(kRequestLimitMs);
        char piece[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes &&
               Clock::now() < requestEnd) {
            pollfd reading{connection, POLLIN, 0};
            if (poll(&reading, 1, kSliceMs) <= 0) {
                continue;
            }
            const ssize_t received = recv(connection, piece, sizeof piece, 0);
            // Zero means the browser closed its side; what has arrived so far is still examined
            // below.
            if (received <= 0) {
                break;
            }
            request.append(piece, static_cast<std::size_t>(received));
        }
        const std::size_t targetStart = request.find(' ');
        // For "GET /callback?code=x HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
        // characters from position 4.
        const std::size_t targetEnd = targetStart == std::string::npos ? targetStart : request.find(' ', targetStart + 1);
        const bool get = request.starts_with("GET ") && targetEnd != std::string::npos;
        const std::string target = get ? request.substr(targetStart + 1, targetEnd - targetStart - 1) : std::string();
        // Other requests (a browser's favicon) are answered and waited past.
        if (!target.starts_with("/callback")) {
            Answer(connection, "404 Not Found", "");
            close(connection);
            continue;
        }
        // Sent before the state is compared and the code exchanged, so the page can only point to
        // the board's screen for the result.
        Answer(connection, "200 OK", "サインインの結果は伝言板の画面に表示されます。このページは閉じてかまいません。");
        close(connection);
        return target;
    }
    return std::string();
}

void CLoopbackSignIn::Answer(int connection, const char* status, const char* text) const
{
    // A std::string so that size() gives bytes, which Content-Length counts; the UTF-8 text has
    // fewer characters than bytes.
    const std::string body = text;
    const std::string answer = std::string("HTTP/1.1 ") + status +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    // The browser's page is a courtesy: a failed send changes nothing of the sign-in.
    [[maybe_unused]] const ssize_t sent = send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}
