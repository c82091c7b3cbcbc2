/*
 * Runs openssl three times: for a self-signed CA, for a server key with its signing request, and
 * for the certificate that the CA issues from that request. Each later step reads files made
 * earlier, so the chain stops at the first failure, and the server key is handed over last.
 */
#include "peers/TestCertificates.h"

#include "peers/PeerProcess.h"

#include <arpa/inet.h>

namespace peers {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

std::string AltNames(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names) {
        in_addr address{};
        list += list.empty() ? "" : ",";
        list += (inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
    }
    return list;
}

} // namespace

bool MakeTestCertificates(const std::string& dir, const std::vector<std::string>& names, TestCertificates& out)
{
    // The request below takes its common name from names.front(), which needs at least one entry.
    if (names.empty()) {
        return false;
    }
    const std::string log = dir + "/openssl.log";
    const std::string caKey = dir + "/ca.key";
    const std::string request = dir + "/server.csr";
    const std::string extensions = dir + "/server.ext";
    out = {dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    if (!WriteFile(extensions, "subjectAltName=" + AltNames(names) +
                                   "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")) {
        return false;
    }
    // -nodes leaves the keys unencrypted, so openssl asks for no passphrase. The alternative names
    // go in through -extfile at the signing step, not through the request.
    return RunProgram({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-keyout", caKey, "-out", out.caFile, "-days", "2", "-subj", "/CN=memora test CA"},
                      log) &&
           RunProgram({kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                       out.keyFile, "-out", request, "-subj", "/CN=" + names.front()},
                      log) &&
           RunProgram({kOpenssl, "x509", "-req", "-in", request, "-CA", out.caFile, "-CAkey", caKey,
                       "-CAcreateserial", "-out", out.certFile, "-days", "2", "-extfile", extensions},
                      log) &&
           HandOver(out.keyFile);
}

} // namespace peers
