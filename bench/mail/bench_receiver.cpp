// The receiver's poll of a mailbox of 10,000 mails that were all taken before: the UIDL listing,
// one existUIDList request and the progress messages, and no mail fetched. Reports the time of one
// poll and the peak resident memory of the process during the polls (the peak is reset after the
// set-up, so it is the poll's own, on top of the resident set before it).
//
// Real peers on loopback: Dovecot serves the mailbox, the store is a real encrypted file, and the
// pass runs on a thread of its own while the main thread serves the event-loop window.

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

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kMails = 10'000;
constexpr const char* kPassword = "bench";
constexpr std::uint32_t kNoTickMs = 3'600'000;

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 when it cannot be read.
long StatusKib(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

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

void BM_PollOfTakenMailbox(benchmark::State& state)
{
    TestApplication();
    static CTakenMailbox mailbox;
    if (!mailbox.GetError().empty()) {
        state.SkipWithError(mailbox.GetError().c_str());
        return;
    }
    const StoreLocation location = mailbox.GetLocation();
    std::atomic<int> requests{0};
    auto window = std::make_shared<CEventLoopWindow>([&](const char* name, void* const* args) {
        ++requests;
        return RunStoreRequest(location, name, args);
    });
    CMailReceiver receiver;
    receiver.SetPeriod(kNoTickMs);
    receiver.Activate(window);

    const long rssBefore = StatusKib("VmRSS");
    ResetPeakRss();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread pass([&] {
            receiver.Tick();
            done = true;
        });
        RunEventsUntil([&] { return done.load(); }, 600s);
        pass.join();
        QCoreApplication::processEvents();
    }
    const long peak = StatusKib("VmHWM");
    window->Close();

    // Each poll asks for the settings and the list check only, and fetches no mail.
    const std::string log = mailbox.GetPopLog();
    const auto last = log.rfind("top=");
    if (requests != 2 * static_cast<int>(state.iterations()) || last == std::string::npos
        || log.compare(last, 8, "top=0/0,") != 0) {
        state.SkipWithError("the poll did more than list the mailbox");
    }
    state.counters["mails"] = kMails;
    state.counters["rss_before_MiB"] = static_cast<double>(rssBefore) / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_PollOfTakenMailbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
