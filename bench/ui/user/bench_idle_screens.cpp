// What the idle screens cost as the program runs them: the card wait screen and the simple main
// window, each with its screen and card timers, its three mail workers on their real periods, the
// simulated reader with no card, and a real store of 100,000 messages and 50 users with nothing
// due. Reports the process's CPU time as a share of one core and its resident memory; and the time
// from a registered card laid on the reader to the card wait screen's hand-over to the top screen
// (-2), which one 200 ms tick plus the shared 100 ms reading and one store request bound.
//
// The CPU window is 60 s for the figure we quote; CI runs a short one. Set
// MEMORA_BENCH_IDLE_SECONDS to choose it (default 5).

#include "BenchMeasures.h"
#include "mail/BenchStore.h"

#include "card/FeliCaReader.h"
#include "card/SimCardBackend.h"
#include "store/MdbAccess.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/SimpleMainDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kUsers = 50;
constexpr int kMessages = 100'000;

QApplication& BenchApplication()
{
    static int argc = 1;
    static char name[] = "memora-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string UserId(int i)
{
    char id[17];
    std::snprintf(id, sizeof id, "00000000000000%02X", i);
    return id;
}

// The store, the reader and the message boxes of an installed program at rest, made once.
class IdleProgram {
public:
    IdleProgram()
        : m_cardFile(SimCardStateFile(m_store.GetLocation().dataDir)),
          m_reader(std::make_unique<CSimCardBackend>(m_cardFile))
    {
        BenchApplication();
        m_ready = m_store.IsReady() && Fill() && m_reader.OpenCardLibrary();
        SetDefaultStoreLocation(m_store.GetLocation());
        SetApplicationCardReader(&m_reader);
        CMessageBox::SetAutoAnswer(true);
    }
    ~IdleProgram() { SetApplicationCardReader(nullptr); }

    bool IsReady() const { return m_ready; }
    void PutCard(const std::string& id) { (void)WriteSimCardState(m_cardFile, SimCardAction::Put, id); }
    void RemoveCard() { (void)WriteSimCardState(m_cardFile, SimCardAction::Remove); }

private:
    // 50 users; 100,000 messages among them, all read and all notices done.
    bool Fill()
    {
        CDataStore store(m_store.GetLocation());
        for (int i = 0; i < kUsers; ++i) {
            store.saveUser(UserId(i), "user" + std::to_string(i), "user" + std::to_string(i) + "@phone.test", i + 1);
        }
        CMdbAccess db(m_store.GetPath(), m_store.GetConnectText());
        return db.insertMdb(
                   "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_read_date, wrt_send, "
                   "wrt_send_date) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(kMessages) +
                   ") SELECT printf('00000000000000%02X', i % 50), printf('00000000000000%02X', (i * 7 + 1) % 50), "
                   "printf('2024%013d', i), 'message ' || i, '0', printf('2025%013d', i), '2', "
                   "printf('2024%013d', i) FROM n") == kMessages;
    }

    CBenchStore m_store;
    std::string m_cardFile;
    CFeliCaReader m_reader;
    bool m_ready = false;
};

IdleProgram& Program()
{
    static IdleProgram program;
    return program;
}

template <class Screen>
void IdleScreen(benchmark::State& state)
{
    if (!Program().IsReady()) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    Program().RemoveCard();
    const int seconds = IdleWindowSeconds();
    double cpuShare = 0;
    double resident = 0;
    for (auto _ : state) {
        Screen screen;
        screen.show();
        RunEventLoopFor(std::chrono::seconds(1));  // first ticks, workers started, first passes done
        const double cpuBegin = ProcessCpuSeconds();
        const auto wallBegin = std::chrono::steady_clock::now();
        RunEventLoopFor(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds() - cpuBegin;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        cpuShare = cpu / wall;
        resident = SelfStatusKib("VmRSS") / 1024.0;
    }
    state.counters["seconds"] = seconds;
    state.counters["cpu_percent_of_one_core"] = cpuShare * 100.0;
    state.counters["resident_MiB"] = resident;
}
BENCHMARK_TEMPLATE(IdleScreen, CCardWaitDlg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_TEMPLATE(IdleScreen, CSimpleMainDlg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// From the card laid down to the screen's end with -2, for a screen that has been waiting a
// while (the card may come at any point of the tick).
void BM_CardToTopScreen(benchmark::State& state)
{
    if (!Program().IsReady()) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    double worstMs = 0;
    int step = 0;
    for (auto _ : state) {
        Program().RemoveCard();
        CCardWaitDlg screen;
        screen.show();
        RunEventLoopFor(std::chrono::milliseconds(500 + 37 * (step++ % 6)));
        QEventLoop loop;
        QObject::connect(&screen, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto begin = std::chrono::steady_clock::now();
        Program().PutCard(UserId(7));
        loop.exec();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (screen.result() != ScreenCode::Top) {
            state.SkipWithError("the screen did not hand over");
            return;
        }
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_CardToTopScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace
