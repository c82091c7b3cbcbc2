// CTcpSocket: connects, whole sends, time limits and cancel, and TLS against Dovecot's TLS port.

#include "TimingSupport.h"
#include "runtime/TcpSocket.h"

#include "peers/DnsServer.h"
#include "peers/Pop3Server.h"
#include "peers/ScriptedServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Both ends of a connected stream pair; the first is handed to a CTcpSocket.
struct SocketPair {
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
    // Closes the peer end only, since the other descriptor has been handed over. The -1 left by
    // ClosePeer prevents a second close, which could hit a descriptor number already reused.
    ~SocketPair()
    {
        if (fds[1] >= 0) {
            close(fds[1]);
        }
    }
    void ClosePeer()
    {
        close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// A stream may deliver the bytes in several pieces, so this loops until it has enough, the peer
// closes or an error occurs. It can return more than count, because each call takes whatever fits
// the buffer, and less after an early end.
std::string ReceiveAll(CTcpSocket& socket, size_t count)
{
    std::string text;
    char buffer[256];
    while (text.size() < count) {
        const int received = socket.Receive(buffer, sizeof buffer);
        if (received <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(received));
    }
    return text;
}

TEST(TcpSocket, ConnectsByDottedQuadAndByName)
{
    CScriptedServer server([](CScriptedConnection& c) { c.Send("hello\r\n"); });
    for (const char* host : {"127.0.0.1", "localhost"}) {
        CTcpSocket socket;
        ASSERT_EQ(socket.Connect(host, server.GetPort()), 0) << host;
        EXPECT_EQ(socket.GetAddress().sin_family, AF_INET);
        // The stored address is in network byte order, hence htons here and htonl below.
        EXPECT_EQ(socket.GetAddress().sin_port, htons(static_cast<std::uint16_t>(server.GetPort())));
        EXPECT_EQ(socket.GetAddress().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(ReceiveAll(socket, 7), "hello\r\n");
        EXPECT_EQ(socket.Receive(&host, 1), 0);  // the peer closed
    }
}

TEST(TcpSocket, ConnectFailures)
{
    CScriptedServer server([](CScriptedConnection&) {});
    // A label longer than 63 characters is no DNS name: the look-up fails without a query.
    const std::string unresolvable = std::string(70, 'a') + ".test";
    CTcpSocket socket;
    EXPECT_EQ(socket.Connect(unresolvable.c_str(), server.GetPort()), -1);
    // A failed look-up must leave the address in its zeroed initial state.
    EXPECT_EQ(socket.GetAddress().sin_family, 0) << "the address was touched";

    struct Case {
        const char* dotted;
        int port;
    };
    // ConnectAddress takes four-part numeric addresses only, so a name, three parts, an empty text
    // and a part of 256 are refused. The last port would wrap round to the server's real port if
    // it were cut to 16 bits.
    for (const Case& c : {Case{"127.0.0.256", server.GetPort()}, Case{"localhost", server.GetPort()},
                          Case{"1.2.3", server.GetPort()}, Case{"", server.GetPort()},
                          Case{"127.0.0.1", -1}, Case{"127.0.0.1", 65536 + server.GetPort()}}) {
        EXPECT_EQ(socket.ConnectAddress(c.dotted, c.port), -1) << c.dotted << ":" << c.port;
    }
    // The server was listening all along, so zero connections show that the calls failed before
    // reaching it.
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

TEST(TcpSocket, RefusedConnectFailsAndTheSocketConnectsAgain)
{
    CScriptedServer server([](CScriptedConnection& c) { c.Send("x"); });
    const int closedPort = peers::ProbeFreeTcpPort();
    CTcpSocket socket;

    EXPECT_EQ(socket.ConnectAddress("127.0.0.1", closedPort), -1);
    // The same object is used again after the refusal, without a Close in between.
    ASSERT_EQ(socket.ConnectAddress("127.0.0.1", server.GetPort()), 0);
    EXPECT_EQ(ReceiveAll(socket, 1), "x");
    EXPECT_EQ(socket.Close(), 0);
    // Closing an already closed socket also succeeds, and a new connect works afterwards.
    EXPECT_EQ(socket.Close(), 0);
    EXPECT_EQ(socket.GetHandle(), -1);
    ASSERT_EQ(socket.ConnectAddress("127.0.0.1", server.GetPort()), 0);
    EXPECT_EQ(ReceiveAll(socket, 1), "x");
}

TEST(TcpSocket, ConnectEndsAtItsTimeLimit)
{
    // A listener whose queue is full drops further connection requests: the connect hangs.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // The bind left the port at 0, so the kernel chose one; it has to be read back before anyone
    // can connect.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // These connections occupy the listener's queue, which nobody accepts from. Their results are
    // ignored, as some may succeed and others time out, and the vector keeps them open while the
    // real connect is measured.
    std::vector<CTcpSocket> fillers(3);
    for (CTcpSocket& filler : fillers) {
        filler.SetTimeLimits({.connectMs = 50, .waitMs = 50, .sessionMs = 50});
        (void)filler.ConnectAddress("127.0.0.1", ntohs(address.sin_port));
    }
    CTcpSocket socket;
    // The other two limits are far above the 2000 ms bound below, so only the connect limit can
    // end the call in time.
    socket.SetTimeLimits({.connectMs = 300, .waitMs = 5000, .sessionMs = 5000});

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(socket.ConnectAddress("127.0.0.1", ntohs(address.sin_port)), -1);
    // The lower bound is 50 ms under the limit to allow for timer tolerance; it shows that the
    // connect really waited and was not refused at once.
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 2000);
    close(listener);
}

TEST(TcpSocket, NameLookupEndsAtTheConnectLimitAndOnCancel)
{
    const CSilentDnsServer silent;
    ASSERT_NE(silent.GetPort(), 0);
    ResolverConfig resolver;
    resolver.server = silent.GetServer();

    CTcpSocket limited;
    limited.SetResolver(resolver);
    // The connect limit has to cover the name look-up too, as no address is ever found to connect
    // to.
    limited.SetTimeLimits({.connectMs = 300, .waitMs = 5000, .sessionMs = 5000});
    Clock::time_point start = Clock::now();
    EXPECT_EQ(limited.Connect("mail.example.test", 25), -1);
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 2000);

    CTcpSocket stopped;
    stopped.SetResolver(resolver);
    const CDelayedFlag stop(200ms);
    stopped.SetCancelCheck([&stop] { return stop.IsSet(); });
    start = Clock::now();
    EXPECT_EQ(stopped.Connect("mail.example.test", 25), -1);
    // The bound adds up the flag's 200 ms delay, one poll interval and 500 ms of slack.
    EXPECT_LT(MillisecondsSince(start), 200 + kCancelPollMs + 500) << "the stop waited for the resolver";
    EXPECT_EQ(stopped.GetAddress().sin_family, 0) << "the address was touched";
}

TEST(TcpSocket, SendsLargeBlocksWhole)
{
    SocketPair pair;
    CTcpSocket socket;
    socket.Attach(pair.fds[0]);
    // Three pieces of 1 MiB and one byte more, far beyond the socket buffer.
    std::string block(3 * kSendPieceBytes + 1, '\0');
    for (size_t i = 0; i < block.size(); ++i) {
        // Neighbouring bytes differ, so a lost or repeated byte shifts the pattern and shows in
        // the comparison.
        block[i] = static_cast<char>(i * 7);
    }
    std::string received;
    // The reader has to run alongside: with nobody emptying the socket buffer, the send below
    // would block once it was full.
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t count; received.size() < block.size() && (count = read(pair.fds[1], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<size_t>(count));
        }
    });

    EXPECT_EQ(socket.Send(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    // The join comes before the comparison because the thread is still appending to received until
    // then.
    reader.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 3 MiB strings.
    EXPECT_TRUE(received == block);
    EXPECT_EQ(socket.Send(block.data(), 0), 0);
}

TEST(TcpSocket, PeerThatHasGoneEndsReceiveAndSend)
{
    SocketPair pair;
    CTcpSocket socket;
    socket.Attach(pair.fds[0]);
    pair.ClosePeer();
    char byte = 0;

    // An orderly end by the peer is 0 and not an error, in contrast to the -1 of the send below.
    EXPECT_EQ(socket.Receive(&byte, 1), 0);
    // No SIGPIPE: the process is still here to see -1.
    EXPECT_EQ(socket.Send("x", 1), -1);
}

struct WaitCase {
    const char* name;
    int waitMs;
    int sessionMs;
    int cancelAfterMs;  // -1: no cancel check
    // Set a little under the limit being tested, such as 190 for 200, to allow for timer
    // tolerance.
    long long atLeastMs;
    // GoogleTest calls this to show the case by name; without it a failure would print the raw
    // bytes of the struct.
    friend void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }
};

class TcpSocketWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(TcpSocketWaitTest, SilentPeerEndsTheWait)
{
    const WaitCase& c = GetParam();
    SocketPair pair;
    CTcpSocket socket;
    socket.Attach(pair.fds[0]);
    socket.SetTimeLimits({.connectMs = 1000, .waitMs = c.waitMs, .sessionMs = c.sessionMs});
    // Comes after the limits are set and right before the measurement, so that a session limit of
    // 200 ms and the start time below refer to nearly the same moment.
    socket.BeginSession();
    std::optional<CDelayedFlag> stop;
    // The flag and the check exist in the cancel case only; in the others nothing but a time limit
    // can end the wait.
    if (c.cancelAfterMs >= 0) {
        stop.emplace(std::chrono::milliseconds(c.cancelAfterMs));
        socket.SetCancelCheck([&] { return stop->IsSet(); });
    }
    char byte = 0;

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(socket.Receive(&byte, 1), -1);
    EXPECT_GE(MillisecondsSince(start), c.atLeastMs);
    EXPECT_LT(MillisecondsSince(start), c.atLeastMs + 1000);
}

// Each row has one short cause and puts the others at 60000 ms, so ending within a second of the
// expected time shows which of them worked.
INSTANTIATE_TEST_SUITE_P(Limits, TcpSocketWaitTest,
                         testing::Values(WaitCase{"WaitLimit", 200, 60000, -1, 190},
                                         WaitCase{"SessionLimit", 60000, 200, -1, 190},
                                         WaitCase{"Cancel", 60000, 60000, 150, 140}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpSocket, SessionLimitBoundsManyShortWaits)
{
    SocketPair pair;
    CTcpSocket socket;
    socket.Attach(pair.fds[0]);
    // A byte arrives about every 20 ms, so no single wait comes near its 1000 ms; only the 300 ms
    // for the whole session can stop the loop.
    socket.SetTimeLimits({.connectMs = 1000, .waitMs = 1000, .sessionMs = 300});
    socket.BeginSession();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            (void)!write(pair.fds[1], "x", 1);
            std::this_thread::sleep_for(20ms);
        }
    });
    char byte = 0;

    const Clock::time_point start = Clock::now();
    // Runs until Receive returns something other than one byte, which is the session limit taking
    // effect.
    while (socket.Receive(&byte, 1) == 1) {
    }
    EXPECT_GE(MillisecondsSince(start), 250);
    EXPECT_LT(MillisecondsSince(start), 1000);
    // Has to come before the join, since the writing thread loops until it sees the flag.
    done = true;
    trickle.join();
}

// ---- TLS ----

struct TlsCase {
    const char* name;
    const char* hostName;
    TlsVerify verify;
    bool trustCa;
    std::vector<std::string> certificateNames;
    // The expected return value of StartTls: 0 for success, -1 for refusal.
    int result;
    friend void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }
};

class TcpSocketTlsTest : public testing::TestWithParam<TlsCase> {};

TEST_P(TcpSocketTlsTest, Handshake)
{
    const TlsCase& c = GetParam();
    Pop3ServerOptions options;
    options.tls = true;
    options.certificateNames = c.certificateNames;
    CPop3Server server(options);
    ASSERT_TRUE(server.Start()) << server.GetError();
    CTcpSocket socket;
    // The server's own CA file has to be set before the handshake; the cases without it show what
    // happens when the issuer is unknown.
    if (c.trustCa) {
        socket.SetTrustLocation(server.GetCaFile().c_str());
    }
    ASSERT_EQ(socket.ConnectAddress("127.0.0.1", server.GetTlsPort()), 0);

    EXPECT_EQ(socket.StartTls(c.hostName, c.verify), c.result);

    // True after a failed handshake as well, so IsTls says that TLS was requested on this socket
    // and not that the channel is usable.
    EXPECT_TRUE(socket.IsTls());
    if (c.result == 0) {
        // The POP3 greeting arrives through the encrypted channel. Only its first three bytes are
        // compared, as ReceiveAll may return the rest of the line too.
        EXPECT_EQ(ReceiveAll(socket, 3).substr(0, 3), "+OK");
        EXPECT_EQ(socket.Send("QUIT\r\n", 6), 6);
    } else {
        // A failed handshake never falls back to the clear.
        EXPECT_EQ(socket.Send("QUIT\r\n", 6), -1);
    }
}

// Holding both the name and the address lets one certificate serve the cases for either.
const std::vector<std::string> kLocalNames = {"localhost", "127.0.0.1"};

// Each refused row breaks one condition: the issuer is unknown though the name fits, or the issuer
// is trusted but the name or address is not in the certificate. An empty host name with Peer is
// refused and does not skip the name check. With None, an unknown issuer and a wrong name together
// still pass.
INSTANTIATE_TEST_SUITE_P(
    Dovecot, TcpSocketTlsTest,
    testing::Values(TlsCase{"VerifiedByAddress", "127.0.0.1", TlsVerify::Peer, true, kLocalNames, 0},
                    TlsCase{"VerifiedByName", "localhost", TlsVerify::Peer, true, kLocalNames, 0},
                    TlsCase{"UntrustedRefused", "localhost", TlsVerify::Peer, false, kLocalNames, -1},
                    TlsCase{"WrongNameRefused", "localhost", TlsVerify::Peer, true, {"mail.example.test"}, -1},
                    TlsCase{"AddressNotInCertificate", "127.0.0.1", TlsVerify::Peer, true, {"localhost"}, -1},
                    TlsCase{"NoNameToCheck", "", TlsVerify::Peer, true, kLocalNames, -1},
                    TlsCase{"UnverifiedTakesAny", "localhost", TlsVerify::None, false, {"mail.example.test"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TcpSocketTls, UnreadableTrustFileRefuses)
{
    SocketPair pair;
    CTcpSocket socket;
    socket.Attach(pair.fds[0]);
    socket.SetTrustLocation("/nonexistent/ca.pem");

    // The peer never sends a certificate, so the refusal cannot come from checking one.
    EXPECT_EQ(socket.StartTls("localhost", TlsVerify::Peer), -1);
}

TEST(TcpSocketTls, SilentPeerEndsTheHandshakeAtTheWaitLimit)
{
    SocketPair pair;
    CTcpSocket socket;
    socket.Attach(pair.fds[0]);
    // The session limit is far off and verification is turned off below, so the 200 ms wait limit
    // is what has to end the handshake.
    socket.SetTimeLimits({.connectMs = 1000, .waitMs = 200, .sessionMs = 60000});

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(socket.StartTls("localhost", TlsVerify::None), -1);
    EXPECT_LT(MillisecondsSince(start), 1500);
}

} // namespace
