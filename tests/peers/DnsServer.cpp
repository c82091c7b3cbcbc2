#include "peers/DnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr const char* kDnsmasq = "/usr/sbin/dnsmasq";

} // namespace

CDnsServer::CDnsServer(std::vector<DnsMxRecord> mx, std::vector<DnsHostRecord> hosts, std::vector<std::string> localDomains)
    : CServerPeer({"dnsmasq", "memora-dns-", "", "dnsmasq.out", {"dnsmasq.log"}, SOCK_DGRAM}), m_mx(std::move(mx)),
      m_hosts(std::move(hosts)), m_localDomains(std::move(localDomains))
{
}

// The log path puts the temporary directory into the command line, as the watchdog needs.
std::vector<std::string> CDnsServer::Command() const
{
    std::vector<std::string> argv = {kDnsmasq,
                                      "--keep-in-foreground",
                                      "--conf-file=/dev/null",
                                      "--no-resolv",
                                      "--no-hosts",
                                      "--no-poll",
                                      "--listen-address=127.0.0.1",
                                      "--bind-interfaces",
                                      "--port=" + std::to_string(GetPort()),
                                      "--user=" + peers::ServerAccount().user,
                                      "--pid-file=",
                                      "--log-queries",
                                      "--log-facility=" + Dir() + "/dnsmasq.log"};
    for (const auto& domain : m_localDomains)
        argv.push_back("--local=/" + domain + "/");
    for (const auto& mx : m_mx)
        argv.push_back("--mx-host=" + mx.domain + "," + mx.exchanger + "," + std::to_string(mx.preference));
    for (const auto& host : m_hosts)
        argv.push_back("--host-record=" + host.name + "," + host.address);
    return argv;
}

// Sends one query for the root's SOA record; any answer at all shows that the server listens.
bool CDnsServer::Answers() const
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(GetPort()));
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

