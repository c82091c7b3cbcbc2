#pragma once
// A real DNS server for the tests: dnsmasq on 127.0.0.1 and a free UDP port, answering only from
// the records it is given (no upstream servers, no /etc/hosts). Names under a local domain that
// have no record answer NXDOMAIN; names outside every local domain are refused.
//
//     CDnsServer dns({{"example.test", "mx1.example.test", 10}}, {{"mx1.example.test", "127.0.0.2"}},
//                    {"example.test"});
//     ASSERT_TRUE(dns.Start()) << dns.GetError();
//     ... resolve through dns.GetServer() ...

#include "peers/ServerPeer.h"
#include "peers/SilentServer.h"

#include <sys/socket.h>

#include <string>
#include <vector>

struct DnsMxRecord {
    std::string domain;
    std::string exchanger;
    int preference = 0;
};

struct DnsHostRecord {
    std::string name;
    std::string address;  // dotted quad
};

class CDnsServer : public peers::CServerPeer {
public:
    CDnsServer(std::vector<DnsMxRecord> mx, std::vector<DnsHostRecord> hosts, std::vector<std::string> localDomains);

    // Start (dnsmasq, until it answers a query), Stop, GetPort, GetError and GetLog come from
    // CServerPeer.
    // "127.0.0.1:<port>", the form the resolver settings take.
    std::string GetServer() const { return "127.0.0.1:" + std::to_string(GetPort()); }

private:
    bool WriteConfig() const override { return true; }  // all of it is on the command line
    std::vector<std::string> Command() const override;
    bool Answers() const override;

    std::vector<DnsMxRecord> m_mx;
    std::vector<DnsHostRecord> m_hosts;
    std::vector<std::string> m_localDomains;
};

// A DNS server that never answers (a UDP socket nobody reads), for the time limits and cancel
// checks of lookups.
class CSilentDnsServer : public CSilentServer {
public:
    CSilentDnsServer() : CSilentServer(SOCK_DGRAM) {}
};
