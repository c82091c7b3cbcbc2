#pragma once
// The life of a real server in a test, shared by the fixtures that run one: a temporary directory
// of its own, a free loopback port (and a second one for implicit TLS, with certificates of a test
// CA), the configuration written for those ports, the daemon started and waited for until it
// answers, and on Stop (or destruction, or the test program's death) the daemon ended and the
// directory removed. A fixture says what its program is and fills in the virtual steps:
//
//     class CEchoServer : public peers::CServerPeer {
//     public:
//         CEchoServer() : CServerPeer({"echod", "memora-echo-", "+HELLO", "echod.out", {"echod.log"}}) {}
//     private:
//         bool WriteConfig() const override { return peers::WriteFile(Dir() + "/echod.conf", ...GetPort()...); }
//         std::vector<std::string> Command() const override { return {"/usr/sbin/echod", "-c", Dir() + "/echod.conf"}; }
//     };

#include "peers/PeerProcess.h"
#include "peers/TestCertificates.h"

#include <sys/socket.h>

#include <string>
#include <vector>

namespace peers {

// What a fixture tells the base about its server program.
struct ServerProgram {
    const char* name;                   // in error texts: "exim"
    const char* dirPrefix;              // of the temporary directory: "memora-smtp-"
    const char* greeting;               // first characters of its greeting on the port
    const char* outputFile;             // in the directory: the daemon's stdout and stderr
    std::vector<std::string> logFiles;  // in the directory: its own logs, read by GetLog before the output
    int socketType = SOCK_STREAM;       // of its port: SOCK_DGRAM for a UDP server
    int extraPorts = 0;                 // further TCP ports chosen with the others (GetExtraPort)
};

class CServerPeer {
public:
    virtual ~CServerPeer();
    CServerPeer(const CServerPeer&) = delete;
    CServerPeer& operator=(const CServerPeer&) = delete;

    // Makes the directory (and certificates), runs Prepare, then chooses ports, writes the
    // configuration and starts the daemon until it answers; a few attempts, since a probed port
    // can be taken by someone else before the server binds it. False (with the reason in
    // GetError) when it cannot be started or does not answer within a few seconds. Starting again
    // stops the running server first.
    [[nodiscard]] bool Start();
    void Stop();

    int GetPort() const { return m_port; }
    const std::string& GetError() const { return m_error; }
    // The server's logs and output, for failure messages; "" once stopped.
    std::string GetLog() const;

protected:
    // With tls, the server gets a second port for implicit TLS and a certificate of a test CA for
    // the names given.
    explicit CServerPeer(ServerProgram program, bool tls = false, std::vector<std::string> certificateNames = {});

    // Implicit TLS port; 0 without tls. Fixtures that speak TLS make these two public.
    int GetTlsPort() const { return m_tlsPort; }
    // The further ports of ServerProgram::extraPorts, numbered from 0; 0 for one not asked for.
    int GetExtraPort(int index) const;
    const std::string& GetCaFile() const { return m_certificates.caFile; }

    // What does not depend on the ports (directories, account files), once per Start; on false
    // it has said why with Fail.
    virtual bool Prepare() { return true; }
    // The configuration for the ports just chosen.
    virtual bool WriteConfig() const = 0;
    // argv of the daemon, in the foreground; the directory must appear in it (the watchdog finds
    // the server's processes by it).
    virtual std::vector<std::string> Command() const = 0;
    // True once the server answers on GetPort(); by default, once it sends its greeting.
    virtual bool Answers() const;

    const std::string& Dir() const { return m_dir; }
    const TestCertificates& Certificates() const { return m_certificates; }
    // Creates each directory (mode 0755); with handOver, gives them to the server account.
    bool MakeDirectories(const std::vector<std::string>& paths, bool handOver);
    // Records why Start fails; always false.
    bool Fail(std::string reason);

private:
    // Until Answers or the daemon ends; a few seconds at most.
    bool WaitUntilAnswering();

    ServerProgram m_program;
    bool m_tls;
    std::vector<std::string> m_certificateNames;
    TestCertificates m_certificates;
    CPeerProcess m_process;
    std::string m_dir;
    int m_port = 0;
    int m_tlsPort = 0;
    std::vector<int> m_extraPorts;
    std::string m_error;
};

} // namespace peers
