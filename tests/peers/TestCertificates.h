#pragma once
// A throw-away certificate authority and a server certificate signed by it, made with the openssl
// command for the TLS variants of the test servers. Clients trust the CA file explicitly; it is in
// no system store, so a client that does not add it must refuse the server.

#include <string>
#include <vector>

namespace peers {

struct TestCertificates {
    std::string caFile;    // PEM certificate of the CA
    std::string certFile;  // PEM server certificate (EC P-256), valid for two days
    std::string keyFile;   // its private key, readable by the server account
};

// Creates ca.pem, server.pem and server.key in dir; the server certificate names each entry of
// names in its subjectAltName (a dotted quad as an IP address, anything else as a DNS name).
// False on failure, with the openssl output in dir/openssl.log.
bool MakeTestCertificates(const std::string& dir, const std::vector<std::string>& names, TestCertificates& out);

} // namespace peers
