// The receiver's poll of a mailbox of 10,000 mails that were all taken before: the UIDL listing,
// one existUIDList request and the progress messages, and no mail fetched. Reports the time of one
// poll and the peak resident memory of the process during the polls (the peak is reset after the
// set-up, so it is the poll's own, on top of the resident set before it).
//
// Beside it, on the same mailbox in the same run: mpop polling it with every mail already in its
// UIDL file (so it fetches nothing), and a bare USER/PASS/UIDL/QUIT session of the bench's own,
// the least any poll must do. The ratios say how far our poll is from each.
//
// Real peers on loopback: Dovecot serves the mailbox, the store is a real encrypted file, and the
// pass runs on a thread of its own while the main thread serves the event-loop window, on one
// store connection kept open across polls as the program's window keeps it.

#include "../BenchMeasures.h"
#include "mail/EventLoopWindow.h"
#include "mail/MailReceiver.h"
#include "mail/QtEventLoop.h"
#include "peers/PeerProcess.h"
#include "peers/Pop3Server.h"
#include "protocols/Pop3Client.h"
#include "store/DataStore.h"
#include "store/MdbAccess.h"
#include "store/StoreFiles.h"
#include "store/StoreRequests.h"
#include "store/StoreSchema.h"

#include <QEventLoop>

#include <benchmark/benchmark.h>

#include "runtime/TcpSocket.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kMails = 10'000;
constexpr const char* kPassword = "bench";
constexpr std::uint32_t kNoTickMs = 3'600'000;

// Lets the peak resident set start again from the current one (Linux 4.0 and later).
void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A mailbox of kMails phone mails whose unique ids are all recorded in a fresh store.
class CTakenMailbox {
public:
    CTakenMailbox()
    {
        if (!m_pop.Start()) {
            m_error = "dovecot: " + m_pop.GetError();
            return;
        }
        for (int i = 0; i < kMails; ++i) {
            if (!m_pop.AddMail("From: a@phone.test\r\nSubject: mail " + std::to_string(i) + "\r\nDate: Wed, 16 Jul 2008 "
                               "18:09:00 +0900\r\n\r\nbody\r\n")) {
                m_error = "cannot add a mail";
                return;
            }
        }
        m_dir = peers::MakeTempDir("memora-bench-");
        m_location = {m_dir, kPassword};
        if (CreateStoreFile(JoinStorePath(m_dir, kStoreFileName), kPassword) != StoreCreateResult::Created) {
            m_error = "cannot create the store";
            return;
        }
        CDataStore(m_location).setDefault({{"mail_pop_ip", "127.0.0.1"},
                                           {"mail_pop_port", std::to_string(m_pop.GetPort())},
                                           {"mail_pop_acount", m_pop.GetOptions().user},
                                           {"mail_pop_password", m_pop.GetOptions().password}});
        RecordEveryMail();
    }
    ~CTakenMailbox() { peers::RemoveTree(m_dir); }

    const std::string& GetError() const { return m_error; }
    const StoreLocation& GetLocation() const { return m_location; }
    std::string GetPopLog() const { return m_pop.GetLog(); }
    int GetPort() const { return m_pop.GetPort(); }
    const Pop3ServerOptions& GetAccount() const { return m_pop.GetOptions(); }

private:
    // Lists the mailbox once (Dovecot builds its index then) and records every id in one unit.
    void RecordEveryMail()
    {
        CPop3Client client;
        client.SetAuth(m_pop.GetOptions().user.c_str(), m_pop.GetOptions().password.c_str());
        const Pop3Result result = client.Open("127.0.0.1", m_pop.GetPort(), true);
        if (result != kPop3Ok || client.GetMessageCount() != kMails) {
            m_error = "cannot list the mailbox: result " + std::to_string(result) + ", "
                + std::to_string(client.GetMessageCount()) + " mails";
            return;
        }
        CMdbAccess db(JoinStorePath(m_dir, kStoreFileName), StoreConnectText(kPassword));
        if (!db.Begin()) {
            m_error = "cannot write the store";
            return;
        }
        for (int i = 1; i <= kMails; ++i) {
            db.insertMdb("INSERT INTO mail (uid, read_date) VALUES ('?uid', '20080716180900000')",
                         {{"uid", client.GetUID(i).GetText()}});
        }
        if (!db.Commit()) {
            m_error = "cannot record the ids";
        }
        client.Quit();
    }

    CPop3Server m_pop;
    std::string m_dir;
    StoreLocation m_location;
    std::string m_error;
};

CTakenMailbox& Mailbox()
{
    static CTakenMailbox mailbox;
    return mailbox;
}

// The receiver on an event-loop window over a kept store connection, counting the requests.
class CPollingReceiver {
public:
    explicit CPollingReceiver(const StoreLocation& location) : m_store(location)
    {
        m_window = std::make_shared<CEventLoopWindow>([this](const char* name, void* const* args) {
            ++m_requests;
            return m_store.Run(name, args);
        });
        m_receiver.SetPeriod(kNoTickMs);
        m_receiver.Activate(m_window);
    }
    ~CPollingReceiver() { m_window->Close(); }
    CPollingReceiver(const CPollingReceiver&) = delete;
    CPollingReceiver& operator=(const CPollingReceiver&) = delete;

    // One whole poll, its pass on a thread of its own while this thread serves the window as the
    // program's does: asleep in its event loop until a request or the pass's end wakes it.
    void Poll()
    {
        QEventLoop loop;
        std::thread pass([&] {
            m_receiver.Tick();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        pass.join();
    }

    int GetRequests() const { return m_requests; }

private:
    CKeptStoreConnection m_store;
    std::shared_ptr<CEventLoopWindow> m_window;
    CMailReceiver m_receiver;
    std::atomic<int> m_requests{0};
};

// Each poll asks for the settings and the list check only, and fetches no mail.
bool PolledOnly(const CPollingReceiver& receiver, int polls)
{
    const std::string log = Mailbox().GetPopLog();
    const auto last = log.rfind("top=");
    return receiver.GetRequests() == 2 * polls && last != std::string::npos && log.compare(last, 8, "top=0/0,") == 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// mpop on the same mailbox: keeps the mails on the server and remembers their ids in its UIDL
// file, so once that is filled a poll lists the mailbox and fetches nothing.
class CMpopPeer {
public:
    CMpopPeer(int port, const Pop3ServerOptions& account) : m_dir(peers::MakeTempDir("memora-bench-mpop-"))
    {
        if (!FindProgram()) {
            m_error = "mpop is not installed";
            return;
        }
        // mpop reads no configuration that others may write.
        const std::string config = m_dir + "/mpoprc";
        std::ofstream(config) << "account bench\nhost 127.0.0.1\nport " << port << "\nuser " << account.user
                              << "\npassword " << account.password << "\nauth user\ntls off\nkeep on\nonly_new on\n"
                              << "uidls_file " << m_dir << "/uidls\ndelivery mbox " << m_dir << "/mbox\n";
        chmod(config.c_str(), 0600);
        m_argv = {m_program, "--quiet", "-C", config, "bench"};
        if (!Poll()) {
            m_error = "mpop cannot poll the mailbox (see " + m_dir + "/mpop.log)";
        }
    }
    ~CMpopPeer()
    {
        if (m_error.empty()) {
            peers::RemoveTree(m_dir);
        }
    }
    CMpopPeer(const CMpopPeer&) = delete;
    CMpopPeer& operator=(const CMpopPeer&) = delete;

    const std::string& GetError() const { return m_error; }

    // One run of mpop to its end; true when it succeeded.
    bool Poll() const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = m_dir + "/mpop.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& arg : m_argv) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, m_program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    bool FindProgram()
    {
        for (const char* path : {"/usr/bin/mpop", "/usr/local/bin/mpop"}) {
            if (access(path, X_OK) == 0) {
                m_program = path;
                return true;
            }
        }
        return false;
    }

    std::string m_dir;
    std::string m_program;
    std::vector<std::string> m_argv;
    std::string m_error;
};

// The least a poll must do: greeting, USER, PASS, UIDL read to its end, QUIT. True when every
// answer was positive.
bool BareListingSession(int port, const Pop3ServerOptions& account)
{
    CTcpSocket socket;
    if (socket.Connect("127.0.0.1", port) != 0) {
        return false;
    }
    std::string reply;
    std::vector<char> buffer(1 << 16);
    auto answer = [&](std::string_view end) {
        reply.clear();
        while (!reply.ends_with(end)) {
            const int received = socket.Receive(buffer.data(), static_cast<int>(buffer.size()));
            if (received <= 0) {
                return false;
            }
            reply.append(buffer.data(), static_cast<std::size_t>(received));
        }
        return reply.starts_with("+OK");
    };
    auto exchange = [&](const std::string& command, std::string_view end) {
        return socket.Send(command.data(), static_cast<int>(command.size())) == static_cast<int>(command.size())
            && answer(end);
    };
    return answer("\r\n") && exchange("USER " + account.user + "\r\n", "\r\n")
        && exchange("PASS " + account.password + "\r\n", "\r\n") && exchange("UIDL\r\n", "\r\n.\r\n")
        && reply.size() > static_cast<std::size_t>(kMails) * 4 && exchange("QUIT\r\n", "\r\n");
}

void BM_PollOfTakenMailbox(benchmark::State& state)
{
    TestApplication();
    if (!Mailbox().GetError().empty()) {
        state.SkipWithError(Mailbox().GetError().c_str());
        return;
    }
    CPollingReceiver receiver(Mailbox().GetLocation());
    receiver.Poll(); // the window's connection is opened (its key derived) once, as in the program

    const long rssBefore = SelfStatusKib("VmRSS");
    ResetPeakRss();
    for (auto _ : state) {
        receiver.Poll();
    }
    const long peak = SelfStatusKib("VmHWM");

    if (!PolledOnly(receiver, static_cast<int>(state.iterations()) + 1)) {
        state.SkipWithError("the poll did more than list the mailbox");
    }
    state.counters["mails"] = kMails;
    state.counters["rss_before_MiB"] = static_cast<double>(rssBefore) / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["poll_added_MiB"] = static_cast<double>(peak - rssBefore) / 1024.0;
}
BENCHMARK(BM_PollOfTakenMailbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Our poll, mpop's and the bare session in turn on the same mailbox, so that a busy moment of the
// machine falls on all three alike. Times are means per poll; the ratios are ours over theirs.
void BM_PollBesideThePeers(benchmark::State& state)
{
    TestApplication();
    if (!Mailbox().GetError().empty()) {
        state.SkipWithError(Mailbox().GetError().c_str());
        return;
    }
    const CMpopPeer mpop(Mailbox().GetPort(), Mailbox().GetAccount());
    if (!mpop.GetError().empty()) {
        state.SkipWithError(mpop.GetError().c_str());
        return;
    }
    CPollingReceiver receiver(Mailbox().GetLocation());
    receiver.Poll();

    double ours = 0, oursCpu = 0, peer = 0, bare = 0;
    bool peersOk = true;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        receiver.Poll();
        ours += SecondsSince(start);
        oursCpu += ProcessCpuSeconds() - cpuStart;

        start = std::chrono::steady_clock::now();
        peersOk = mpop.Poll() && peersOk;
        peer += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        peersOk = BareListingSession(Mailbox().GetPort(), Mailbox().GetAccount()) && peersOk;
        bare += SecondsSince(start);
    }
    if (!peersOk || !PolledOnly(receiver, static_cast<int>(state.iterations()) + 1)) {
        state.SkipWithError("a poll failed or did more than list the mailbox");
        return;
    }
    const double polls = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / polls * 1000.0;
    state.counters["ours_cpu_ms"] = oursCpu / polls * 1000.0;
    state.counters["mpop_ms"] = peer / polls * 1000.0;
    state.counters["bare_ms"] = bare / polls * 1000.0;
    state.counters["ours_per_mpop"] = ours / peer;
    state.counters["ours_per_bare"] = ours / bare;
}
BENCHMARK(BM_PollBesideThePeers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
