#include "peers/PcscPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kPcscd = "/usr/sbin/pcscd";
// Where Debian's vsmartcard-vpcd installs the driver (see /etc/reader.conf.d/vpcd).
constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr const char* kSocketDir = "/run/pcscd";
constexpr const char* kSocket = "/run/pcscd/pcscd.comm";
// pcscd loads its readers in well under a second; a loaded CI machine gets a few seconds.
constexpr auto kStartLimit = std::chrono::seconds(10);
// A probed port can be taken by someone else before vpcd binds it: try a few.
constexpr int kLaunchAttempts = 5;

// The test process's own mount namespace with an empty tmpfs on /run/pcscd; once per process.
bool EnterPrivateSocketDir(std::string& error)
{
    static std::string failure = [] {
        if (unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno) + " (the PC/SC tests need root)";
        }
        // Mounts made here must not leak back into the machine's namespace.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making / private: ") + std::strerror(errno);
        }
        if (mkdir(kSocketDir, 0755) != 0 && errno != EEXIST) {
            return std::string("mkdir /run/pcscd: ") + std::strerror(errno);
        }
        if (mount("tmpfs", kSocketDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            return std::string("tmpfs on /run/pcscd: ") + std::strerror(errno);
        }
        return std::string();
    }();
    error = failure;
    return failure.empty();
}

// True when a TCP socket listens on the port (any address), as /proc/net/tcp lists it. Connecting
// to find out is no option: to vpcd a connection is a card laid on the reader.
bool IsListening(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

bool SocketAnswers()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kSocket, sizeof(address.sun_path) - 1);
    const bool answers = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return answers;
}

// A free port P whose neighbour P+1 was free as well a moment ago (vpcd takes both); 0 if none.
int ProbeFreePortPair()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = peers::ProbeFreeTcpPort();
        if (port == 0 || port >= 65535) {
            continue;
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port + 1));
        const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (free) {
            return port;
        }
    }
    return 0;
}

bool SendFrame(int fd, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(payload.size() >> 8),
                                       static_cast<std::uint8_t>(payload.size() & 0xFF)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

bool ReadExactly(int fd, std::uint8_t* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = read(fd, bytes, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CPcscPeer::~CPcscPeer() { Stop(); }

bool CPcscPeer::Start(bool withVpcd)
{
    Stop();
    if (!EnterPrivateSocketDir(m_error)) {
        return false;
    }
    m_dir = peers::MakeTempDir("memora-pcscd-");
    if (m_dir.empty() || mkdir((m_dir + "/reader.conf.d").c_str(), 0755) != 0) {
        m_error = "no temporary directory";
        return false;
    }
    if (!withVpcd) {
        return Launch(0);
    }
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        const int port = ProbeFreePortPair();
        if (port != 0 && Launch(port)) {
            return true;
        }
    }
    return false;
}

bool CPcscPeer::Launch(int port)
{
    // A pcscd that was killed leaves its pid file and socket behind; this tmpfs is ours alone.
    for (const char* stale : {"/run/pcscd/pcscd.pid", kSocket}) {
        unlink(stale);
    }
    const std::string config = "FRIENDLYNAME \"Virtual PCD\"\n"
                               "DEVICENAME /dev/null:" + std::to_string(port) + "\n"
                               "LIBPATH " + kVpcdDriver + "\n"
                               "CHANNELID " + std::to_string(port) + "\n";
    if (port != 0 && !peers::WriteFile(m_dir + "/reader.conf.d/vpcd", config)) {
        m_error = "cannot write the reader configuration";
        return false;
    }
    // The configuration path puts the temporary directory into the command line, which is how
    // the process fixture recognises the daemon if the test dies.
    const std::string output = m_dir + "/pcscd.out";
    if (!m_process.Start({kPcscd, "--foreground", "--config", m_dir + "/reader.conf.d"}, output, m_dir)) {
        m_error = std::string("cannot run ") + kPcscd;
        return false;
    }
    m_port = port;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline && m_process.IsRunning()) {
        if ((port == 0 || (IsListening(port) && IsListening(port + 1))) && SocketAnswers()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "pcscd with vpcd did not come up: " + peers::ReadFile(output);
    m_process.Stop();
    return false;
}

void CPcscPeer::Stop()
{
    m_process.Stop();
    peers::RemoveTree(m_dir);
    m_dir.clear();
}

std::vector<std::uint8_t> FeliCaAtr()
{
    return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
            0x03, 0x06, 0x11, 0x00, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x42};
}

std::vector<std::uint8_t> MifareAtr()
{
    return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
            0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
}

CVirtualCard::CVirtualCard(std::vector<std::uint8_t> atr, std::array<std::uint8_t, 8> idm, GetDataAnswer answer)
    : m_atr(std::move(atr)), m_idm(idm), m_answer(answer)
{
}

CVirtualCard::~CVirtualCard() { Remove(); }

bool CVirtualCard::Lay(int port)
{
    Remove();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    m_fd = fd;
    m_thread = std::thread([this, fd] { Serve(fd); });
    return true;
}

void CVirtualCard::Remove()
{
    if (m_fd < 0) {
        return;
    }
    shutdown(m_fd, SHUT_RDWR);  // ends the thread's read
    m_thread.join();
    close(m_fd);
    m_fd = -1;
}

int CVirtualCard::GetDataRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_getDataRequests;
}

bool CVirtualCard::WaitUntilPcscdHasCard(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // The ATR request of the power on itself, then one of the next presence poll.
    return m_changed.wait_for(lock, limit, [this] { return m_atrRequestsSincePowerOn >= 2; });
}

void CVirtualCard::Serve(int fd)
{
    constexpr std::uint8_t kPowerOn = 0x01;
    constexpr std::uint8_t kGetAtr = 0x04;
    const std::vector<std::uint8_t> getData = {0xFF, 0xCA, 0x00, 0x00};
    for (;;) {
        // vpcd writes a frame's length and payload apart; with our ACK delayed, Nagle's rule holds
        // its payload back 40 ms. Quick ACKs (re-armed before each read, as the kernel drops
        // them) keep the virtual card as fast as a reader's own exchange.
        const int quickAck = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
        std::uint8_t header[2];
        if (!ReadExactly(fd, header, sizeof header)) {
            return;
        }
        std::vector<std::uint8_t> payload((header[0] << 8) | header[1]);
        if (!ReadExactly(fd, payload.data(), payload.size())) {
            return;
        }
        const bool isGetData =
            payload.size() >= getData.size() && std::equal(getData.begin(), getData.end(), payload.begin());
        {
            const std::lock_guard lock(m_mutex);
            if (payload.size() == 1 && payload[0] == kPowerOn) {
                m_atrRequestsSincePowerOn = 0;
            } else if (payload.size() == 1 && payload[0] == kGetAtr && m_atrRequestsSincePowerOn >= 0) {
                ++m_atrRequestsSincePowerOn;
            }
            m_getDataRequests += isGetData ? 1 : 0;
        }
        m_changed.notify_all();
        std::vector<std::uint8_t> answer;
        if (payload.size() == 1) {
            if (payload[0] != kGetAtr) {
                continue;  // power off, power on, reset: no answer
            }
            answer = m_atr;
        } else if (isGetData) {
            if (m_answer == GetDataAnswer::Idm) {
                answer.assign(m_idm.begin(), m_idm.end());
                answer.insert(answer.end(), {0x90, 0x00});
            } else {
                answer = {0x6A, 0x81};
            }
        } else {
            answer = {0x6D, 0x00};
        }
        if (!SendFrame(fd, answer)) {
            return;
        }
    }
}
