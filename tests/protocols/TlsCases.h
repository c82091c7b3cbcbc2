#pragma once
// The TLS cases that both mail clients meet against their real server: each security mode with a
// trusted certificate, an untrusted one, one for another name and a server without TLS. The
// clients must agree on every case, so there is one table for both.
//
//     class SmtpTlsTest : public testing::TestWithParam<TlsCase> {};
//     TEST_P(SmtpTlsTest, SecurityModes) {
//         CSmtpServer server(ServerOptionsFor<SmtpServerOptions>(GetParam()));
//         ... start it; const int port = PrepareTlsClient(GetParam(), server, client); send ...
//     }
//     INSTANTIATE_TEST_SUITE_P(Exim, SmtpTlsTest, testing::ValuesIn(TlsCases()), TlsCaseName);

#include "protocols/MailSecurity.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct TlsCase {
    const char* name;
    bool serverTls;                             // the server offers STARTTLS/STLS and a TLS port
    std::vector<std::string> certificateNames;  // what the server's certificate names
    MailSecurity security;
    bool implicitPort;  // the client connects to the server's TLS port
    bool trustCa;       // the client trusts the test CA
    bool succeeds;      // the session goes through (else the client reports a TLS failure)
    bool encrypted;     // ... and it ran inside TLS
    friend void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }
};

inline const std::vector<TlsCase>& TlsCases()
{
    const std::vector<std::string> localNames = {"localhost", "127.0.0.1"};
    const std::vector<std::string> otherName = {"mail.example.test"};
    static const std::vector<TlsCase> cases = {
        {"ImplicitVerified", true, localNames, MailSecurity::Tls, true, true, true, true},
        {"StartTlsVerified", true, localNames, MailSecurity::StartTls, false, true, true, true},
        {"OpportunisticUntrusted", true, localNames, MailSecurity::Opportunistic, false, false, true, true},
        {"OpportunisticWrongName", true, otherName, MailSecurity::Opportunistic, false, true, true, true},
        {"OpportunisticPlainServer", false, localNames, MailSecurity::Opportunistic, false, false, true, false},
        {"NoneStaysInTheClear", true, localNames, MailSecurity::None, false, true, true, false},
        {"ImplicitUntrusted", true, localNames, MailSecurity::Tls, true, false, false, false},
        {"StartTlsUntrusted", true, localNames, MailSecurity::StartTls, false, false, false, false},
        {"ImplicitWrongName", true, otherName, MailSecurity::Tls, true, true, false, false},
        {"StartTlsWrongName", true, otherName, MailSecurity::StartTls, false, true, false, false},
        {"StartTlsNotOffered", false, localNames, MailSecurity::StartTls, false, true, false, false},
    };
    return cases;
}

inline std::string TlsCaseName(const testing::TestParamInfo<TlsCase>& info)
{
    return info.param.name;
}

// The server's options for the case: TLS or not, and the names its certificate carries.
template <typename Options>
Options ServerOptionsFor(const TlsCase& c)
{
    Options options;
    options.tls = c.serverTls;
    options.certificateNames = c.certificateNames;
    return options;
}

// Sets the client's security mode and trust for the case; returns the server port to connect to.
template <typename Client, typename Server>
int PrepareTlsClient(const TlsCase& c, const Server& server, Client& client)
{
    client.SetSecurity(c.security);
    if (c.trustCa) {
        client.SetTrustLocation(server.GetCaFile().c_str());
    }
    return c.implicitPort ? server.GetTlsPort() : server.GetPort();
}
