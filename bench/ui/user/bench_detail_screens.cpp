// What the detailed mode's screens cost to open, as the router opens them: offscreen widgets, the
// simulated reader and a real store of 100,000 messages among 50 users, of which the card holder
// received 2,000 and wrote 2,000.
//
// - Opening the received screen: from making it to shown with its boxes filled, once with all
//   2,000 read (every later opening) and once with all 2,000 unread (the first opening, which marks
//   each one read).
// - Opening the written screen with its 2,000 messages.
// - From the card laid on the reader to the top screen shown: the card wait screen's tick and
//   hand-over (-2), then the top screen made and shown for the card holder.

#include "mail/BenchStore.h"

#include "card/FeliCaReader.h"
#include "card/SimCardBackend.h"
#include "store/MdbAccess.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/SentMessagesDlg.h"
#include "ui/user/TopDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr const char* kHolder = "0000000000000007";
constexpr int kMessages = 100'000;
constexpr int kHolderShare = 50;  // every 50th message is the holder's: 2,000 received, 2,000 written

void RunEvents(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The store, the reader and the message boxes, made once, with the holder's card on the reader.
class DetailProgram {
public:
    DetailProgram() : m_cardFile(SimCardStateFile(m_store.GetLocation().dataDir)), m_reader(std::make_unique<CSimCardBackend>(m_cardFile))
    {
        static int argc = 1;
        static char name[] = "memora-bench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);  // lives until the process ends
        m_ready = m_store.IsReady() && Fill() && m_reader.OpenCardLibrary() &&
                  WriteSimCardState(m_cardFile, SimCardAction::Put, kHolder);
        SetDefaultStoreLocation(m_store.GetLocation());
        SetApplicationCardReader(&m_reader);
        CMessageBox::SetAutoAnswer(true);
    }
    ~DetailProgram() { SetApplicationCardReader(nullptr); }

    bool IsReady() const { return m_ready; }
    bool PutCard() { return WriteSimCardState(m_cardFile, SimCardAction::Put, kHolder); }
    bool RemoveCard() { return WriteSimCardState(m_cardFile, SimCardAction::Remove); }
    // The holder's received messages all unread again, as before the first opening.
    bool MarkUnread()
    {
        CMdbAccess db(m_store.GetPath(), m_store.GetConnectText());
        return db.updateMdb("UPDATE memora SET ret_read_date = NULL WHERE to_id = '?id'", {{"id", kHolder}}) > 0;
    }

private:
    bool Fill()
    {
        CDataStore store(m_store.GetLocation());
        for (int i = 0; i < 50; ++i) {
            char id[17];
            std::snprintf(id, sizeof id, "00000000000000%02X", i);
            store.saveUser(id, "user" + std::to_string(i), "", i + 1);
        }
        // Message i goes from user i % 50 to user (i + 1) % 50: the holder (7) writes when
        // i % 50 == 7 and receives when i % 50 == 6. Texts of about 60 bytes, dates one second apart.
        CMdbAccess db(m_store.GetPath(), m_store.GetConnectText());
        return db.insertMdb(
                   "INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_read_date, wrt_send) "
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(kMessages) +
                   ") SELECT printf('00000000000000%02X', i % 50), printf('00000000000000%02X', (i + 1) % 50), "
                   "printf('2024%013d', i * 1000), 'message ' || i || ': the meeting moves to room 2 at ten.', "
                   "'0', '20250101000000000', '2' FROM n") == kMessages;
    }

    CBenchStore m_store;
    std::string m_cardFile;
    CFeliCaReader m_reader;
    bool m_ready = false;
};

DetailProgram& Program()
{
    static DetailProgram program;
    return program;
}

// Makes the screen, shows it and lets it paint; the time of that, in seconds.
template <class Screen>
double OpenSeconds()
{
    const auto begin = std::chrono::steady_clock::now();
    Screen screen(kHolder);
    screen.show();
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

template <class Screen>
void BM_OpenHistory(benchmark::State& state)
{
    const bool unread = state.range(0) != 0;
    if (!Program().IsReady()) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    for (auto _ : state) {
        if (unread && !Program().MarkUnread()) {
            state.SkipWithError("cannot mark the messages unread");
            return;
        }
        state.SetIterationTime(OpenSeconds<Screen>());
    }
    state.counters["messages"] = kMessages / kHolderShare;
}
BENCHMARK_TEMPLATE(BM_OpenHistory, CMessageCheckDlg)->ArgName("unread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_TEMPLATE(BM_OpenHistory, CSentMessagesDlg)->ArgName("unread")->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The card wait screen has waited a while; the card comes at a different point of its tick each time.
void BM_CardToTopScreenShown(benchmark::State& state)
{
    if (!Program().IsReady()) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        Program().RemoveCard();
        CCardWaitDlg wait;
        wait.show();
        RunEvents(std::chrono::milliseconds(500 + 37 * (step++ % 6)));
        QEventLoop loop;
        QObject::connect(&wait, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto begin = std::chrono::steady_clock::now();
        Program().PutCard();
        loop.exec();
        if (wait.result() != ScreenCode::Top) {
            state.SkipWithError("the card wait screen did not hand over");
            return;
        }
        CTopDlg top(wait.GetCardText());
        top.show();
        QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}
BENCHMARK(BM_CardToTopScreenShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace
