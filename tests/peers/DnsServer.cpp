#include "peers/DnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace {

constexpr const char* kDnsmasq = "/usr/sbin/dnsmasq";
// dnsmasq answers within milliseconds once it listens; a slow CI machine gets a few seconds.
constexpr auto kStartLimit = std::chrono::seconds(5);
// A free port can be taken by someone else between probing and binding: try a few.
constexpr int kLaunchAttempts = 5;

} // namespace

CDnsServer::CDnsServer(std::vector<DnsMxRecord> mx, std::vector<DnsHostRecord> hosts, std::vector<std::string> localDomains)
    : m_mx(std::move(mx)), m_hosts(std::move(hosts)), m_localDomains(std::move(localDomains))
{
}

CDnsServer::~CDnsServer()
{
    Stop();
}

bool CDnsServer::Start()
{
    m_dir = peers::MakeTempDir("memora-dns-");
    if (m_dir.empty()) {
        m_error = "no temporary directory";
        return false;
    }
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        const int port = peers::ProbeFreePort(SOCK_DGRAM);
        if (port != 0 && Launch(port))
            return true;
    }
    return false;
}

bool CDnsServer::Launch(int port)
{
    const std::string log = m_dir + "/dnsmasq.log";
    // The log path puts the temporary directory into the command line, which is how the process
    // fixture recognises the server if the test dies.
    std::vector<std::string> argv = {kDnsmasq,
                                      "--keep-in-foreground",
                                      "--conf-file=/dev/null",
                                      "--no-resolv",
                                      "--no-hosts",
                                      "--no-poll",
                                      "--listen-address=127.0.0.1",
                                      "--bind-interfaces",
                                      "--port=" + std::to_string(port),
                                      "--user=" + peers::ServerAccount().user,
                                      "--pid-file=",
                                      "--log-queries",
                                      "--log-facility=" + log};
    for (const auto& domain : m_localDomains)
        argv.push_back("--local=/" + domain + "/");
    for (const auto& mx : m_mx)
        argv.push_back("--mx-host=" + mx.domain + "," + mx.exchanger + "," + std::to_string(mx.preference));
    for (const auto& host : m_hosts)
        argv.push_back("--host-record=" + host.name + "," + host.address);

    if (!m_process.Start(argv, m_dir + "/dnsmasq.out", m_dir)) {
        m_error = std::string("cannot run ") + kDnsmasq;
        return false;
    }
    m_port = port;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline && m_process.IsRunning()) {
        if (Answers())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "dnsmasq does not answer: " + peers::ReadFile(m_dir + "/dnsmasq.out") + peers::ReadFile(log);
    m_process.Stop();
    return false;
}

// Sends one query for the root's SOA record; any answer at all shows that the server listens.
bool CDnsServer::Answers() const
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    // Header: id, flags (recursion desired), one question; then the root name, type SOA, class IN.
    const unsigned char query[] = {0x4D, 0x45, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 1};
    bool answered = false;
    if (sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == sizeof query) {
        pollfd ready{fd, POLLIN, 0};
        unsigned char reply[512];
        answered = poll(&ready, 1, 200) == 1 && recv(fd, reply, sizeof reply, 0) >= 12 && reply[0] == 0x4D && reply[1] == 0x45;
    }
    close(fd);
    return answered;
}

void CDnsServer::Stop()
{
    m_process.Stop();
    if (!m_dir.empty()) {
        peers::RemoveTree(m_dir);
        m_dir.clear();
    }
}

CSilentDnsServer::CSilentDnsServer()
{
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

CSilentDnsServer::~CSilentDnsServer()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}
