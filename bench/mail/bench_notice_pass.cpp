// One new-message notice pass over due rows, delivered to a real SMTP server (Exim) on loopback
// with CRAM-MD5: notices per second of the whole pass, with the store requests of every row served
// by the event-loop window on the main thread, as in the program.
//
// Exim waits 200 ms before it answers QUIT (see bench_smtp_client), and one pass mails one row
// after the other, so a pass of 1,000 rows takes minutes. The figure we quote is for 1,000 rows
// (MEMORA_BENCH_NOTICE_ROWS=1000); CI runs a short pass of the default 50.

#include "BenchStore.h"
#include "mail/EventLoopWindow.h"
#include "mail/Notices.h"
#include "mail/QtEventLoop.h"
#include "peers/SmtpServer.h"
#include "store/MdbAccess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRows = 50;
constexpr std::uint32_t kNoTickMs = 3'600'000;

int RowCount()
{
    const char* text = std::getenv("MEMORA_BENCH_NOTICE_ROWS");
    const int rows = text ? std::atoi(text) : kDefaultRows;
    return rows > 0 ? rows : kDefaultRows;
}

// A store with a writer and a recipient, and the SMTP server the notices go to.
class CNoticeSetup {
public:
    CNoticeSetup()
    {
        if (!m_smtp.Start()) {
            m_error = "exim: " + m_smtp.GetError();
            return;
        }
        if (!m_store.IsReady()) {
            m_error = "cannot create the store";
            return;
        }
        CDataStore store(m_store.GetLocation());
        store.setDefault({{"mail_user", "board"},
                          {"mail_address", "board@memora.test"},
                          {"mail_smtp_ip", "127.0.0.1"},
                          {"mail_smtp_port", std::to_string(m_smtp.GetPort())},
                          {"mail_smtp_acount", m_smtp.GetOptions().user},
                          {"mail_smtp_password", m_smtp.GetOptions().password},
                          {"mail_subject2", "notice"},
                          {"mail_resend", "true"}});
        store.saveUser("0000000000000001", "writer", "writer@phone.test", 1);
        store.saveUser("0000000000000002", "reader", "reader@phone.test", 2);
    }

    // Due new-message notices, written in one unit.
    bool AddDueRows(int count)
    {
        CMdbAccess db(m_store.GetPath(), m_store.GetConnectText());
        if (!db.Begin())
            return false;
        for (int i = 0; i < count; ++i) {
            db.insertMdb("INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, wrt_send) VALUES "
                         "('0000000000000001', '0000000000000002', '20080716050034123', '?text', '1', '1')",
                         {{"text", "message " + std::to_string(i)}});
        }
        return db.Commit();
    }
    int SentCount() const
    {
        CMdbAccess db(m_store.GetPath(), m_store.GetConnectText());
        RowList rows;
        db.selectMdb("SELECT count(*) AS n FROM memora WHERE wrt_send = '2'", rows);
        return rows.empty() ? -1 : std::stoi(FieldValue(rows[0], "n"));
    }

    const std::string& GetError() const { return m_error; }
    const StoreLocation& GetLocation() const { return m_store.GetLocation(); }

private:
    CSmtpServer m_smtp;
    CBenchStore m_store;
    std::string m_error;
};

void BM_NewMessageNoticePass(benchmark::State& state)
{
    TestApplication();
    CNoticeSetup setup;
    if (!setup.GetError().empty()) {
        state.SkipWithError(setup.GetError().c_str());
        return;
    }
    auto window = std::make_shared<CEventLoopWindow>(setup.GetLocation());
    CNewMessageNotifier notifier;
    notifier.SetPeriod(kNoTickMs);
    notifier.Activate(window);
    RunEventsUntil([&] { return notifier.IsRunning(); }, 5s);

    const int rows = RowCount();
    int sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!setup.AddDueRows(rows)) {
            state.SkipWithError("cannot add the rows");
            break;
        }
        state.ResumeTiming();
        std::atomic<bool> done{false};
        std::thread pass([&] {
            notifier.Tick();
            done = true;
        });
        RunEventsUntil([&] { return done.load(); }, 3600s);
        pass.join();
        sent += rows;
    }
    window->Close();
    if (setup.SentCount() != sent)
        state.SkipWithError("not every notice was sent");
    state.counters["rows"] = rows;
    state.counters["notices"] = benchmark::Counter(sent, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NewMessageNoticePass)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
