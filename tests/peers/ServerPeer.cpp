/*
 * Takes a server program from an empty temporary directory to an answering daemon and back. Start
 * does the work that needs no ports once, then repeats port choice, configuration and launch until
 * the daemon answers or the attempts run out. The virtual steps come from the fixture and report
 * failure through Fail, whose text GetError returns. Stop returns the object to a state from which
 * Start can run again.
 */
#include "peers/ServerPeer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace peers {
namespace {

// Servers answer within a fraction of a second; a loaded CI machine gets a few seconds.
constexpr auto kStartLimit = std::chrono::seconds(10);
// A probed port can be taken by someone else before the server binds it: try a few.
constexpr int kLaunchAttempts = 5;

} // namespace

CServerPeer::CServerPeer(ServerProgram program, bool tls, std::vector<std::string> certificateNames)
    : m_program(std::move(program)), m_tls(tls), m_certificateNames(std::move(certificateNames))
{
}

CServerPeer::~CServerPeer()
{
    // The fixture's part is already destroyed here, so Stop must not come to depend on the virtual
    // steps.
    Stop();
}

bool CServerPeer::Start()
{
    Stop();
    m_error.clear();
    m_dir = MakeTempDir(m_program.dirPrefix);
    if (m_dir.empty()) {
        return Fail("no temporary directory");
    }
    if (m_tls && !MakeTestCertificates(m_dir, m_certificateNames, m_certificates)) {
        return Fail("cannot make certificates: " + ReadFile(m_dir + "/openssl.log"));
    }
    if (!Prepare()) {
        // Prepare has already recorded the reason; another Fail would overwrite it.
        return false;
    }
    // A failed port probe uses up an attempt too. A daemon that runs but stays silent takes the
    // full 10 seconds each time, so about 50 in all.
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        m_port = ProbeFreePort(m_program.socketType);
        m_tlsPort = m_tls ? ProbeFreeTcpPort() : 0;
        m_extraPorts.clear();
        for (int i = 0; i < m_program.extraPorts; ++i) {
            m_extraPorts.push_back(ProbeFreeTcpPort());
        }
        if (m_port == 0 || (m_tls && m_tlsPort == 0) || std::find(m_extraPorts.begin(), m_extraPorts.end(), 0) != m_extraPorts.end()) {
            continue;
        }
        // Inside the loop because the text may name the ports, which are new on each attempt.
        if (!WriteConfig()) {
            return Fail(std::string("cannot write the configuration of ") + m_program.name);
        }
        if (m_process.Start(Command(), m_dir + "/" + m_program.outputFile, m_dir) && WaitUntilAnswering()) {
            return true;
        }
        m_process.Stop();
    }
    // The directory is kept until Stop, so GetLog can still read the daemon's output here and
    // after the failure.
    return Fail(std::string(m_program.name) + " did not start: " + GetLog());
}

void CServerPeer::Stop()
{
    // The daemon ends before its directory goes, since it may still be writing there. m_error is
    // left alone and can be read after Stop.
    m_process.Stop();
    RemoveTree(m_dir);
    m_dir.clear();
    m_port = 0;
    m_tlsPort = 0;
    m_extraPorts.clear();
}

int CServerPeer::GetExtraPort(int index) const
{
    return index >= 0 && index < static_cast<int>(m_extraPorts.size()) ? m_extraPorts[static_cast<size_t>(index)] : 0;
}

std::string CServerPeer::GetLog() const
{
    if (m_dir.empty()) {
        return std::string();
    }
    std::string log;
    for (const std::string& file : m_program.logFiles) {
        log += ReadFile(m_dir + "/" + file);
    }
    return log + ReadFile(m_dir + "/" + m_program.outputFile);
}

bool CServerPeer::Answers() const
{
    return Greets(m_port, m_program.greeting);
}

// List parents before their children: mkdir makes one level only, and a path that already exists
// counts as a failure.
bool CServerPeer::MakeDirectories(const std::vector<std::string>& paths, bool handOver)
{
    for (const std::string& path : paths) {
        if (mkdir(path.c_str(), 0755) != 0 || (handOver && !HandOver(path))) {
            return Fail("cannot create " + path);
        }
    }
    return true;
}

bool CServerPeer::Fail(std::string reason)
{
    m_error = std::move(reason);
    return false;
}

bool CServerPeer::WaitUntilAnswering()
{
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    // A daemon that exits early, for example because its port was taken, ends the wait at once,
    // leaving the next attempt to try other ports.
    while (std::chrono::steady_clock::now() < end && m_process.IsRunning()) {
        if (Answers()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace peers
