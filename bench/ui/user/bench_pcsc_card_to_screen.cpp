// From a FeliCa card laid on a PC/SC reader (a private pcscd with vpcd and a virtual card of ours,
// tests/peers/PcscPeer.h) to the top screen shown, beside the moment pcscd tells a bare PC/SC client
// that waits in SCardGetStatusChange, in the same run: every repetition lays the card once, at a
// random point of pcscd's polling and of the screens' 200 ms ticks, while both wait for it.
//
// The screens run as in the program: offscreen widgets, a real store, the PC/SC backend as the
// application's reader and its announcements waking the screens (CCardWake). The time runs from the
// card laid to the card wait screen's hand-over (-2) and the top screen made and shown.
//
// Counters over the repetitions: screen_median_ms and bare_client_median_ms, margin_ms (the first
// less the second; the screens' own share) and the largest of each.

#include "mail/BenchStore.h"

#include "card/FeliCaReader.h"
#include "card/PcscCardBackend.h"
#include "peers/PcscPeer.h"
#include "ui/common/CardWake.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/TopDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 8> kIdm = {0x01, 0x2E, 0x45, 0x00, 0x00, 0x00, 0x00, 0x0A};
constexpr const char* kHolder = "012E45000000000A";
constexpr int kRepetitions = 20;
constexpr int kPcscdPollMs = 400;  // pcscd's poll period of a reader without events of its own
constexpr auto kLimit = 10s;

// A PC/SC client that does nothing but wait for the first reader to hold a card.
class CBareClient {
public:
    // Starts waiting on a thread of its own; false when there is no service or no reader.
    bool Start()
    {
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) != SCARD_S_SUCCESS) {
            return false;
        }
        char names[256];
        DWORD length = sizeof(names);
        if (SCardListReaders(m_context, nullptr, names, &length) != SCARD_S_SUCCESS) {
            return false;
        }
        m_reader = names;
        m_state.szReader = m_reader.c_str();
        m_state.dwCurrentState = SCARD_STATE_UNAWARE;
        // The reader's present state first, so that the wait below returns only for a change.
        if (SCardGetStatusChange(m_context, 0, &m_state, 1) != SCARD_S_SUCCESS ||
            (m_state.dwEventState & SCARD_STATE_PRESENT) != 0) {
            return false;
        }
        m_state.dwCurrentState = m_state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        m_thread = std::thread([this] {
            while (SCardGetStatusChange(m_context, INFINITE, &m_state, 1) == SCARD_S_SUCCESS) {
                if (m_state.dwEventState & SCARD_STATE_PRESENT) {
                    m_toldAt = Clock::now();
                    m_told = true;
                    return;
                }
                m_state.dwCurrentState = m_state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
            }
        });
        return true;
    }
    // Waits for the thread (cancelling a wait still running); when the card was seen, or nothing.
    std::optional<Clock::time_point> Finish()
    {
        if (m_thread.joinable()) {
            const auto deadline = Clock::now() + kLimit;
            while (!m_told && Clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            SCardCancel(m_context);
            m_thread.join();
        }
        SCardReleaseContext(m_context);
        return m_told ? std::optional(m_toldAt) : std::nullopt;
    }

private:
    SCARDCONTEXT m_context = 0;
    std::string m_reader;
    SCARD_READERSTATE m_state{};
    std::thread m_thread;
    std::atomic<bool> m_told{false};
    Clock::time_point m_toldAt;  // written by the thread before m_told
};

void RunEventLoopUntil(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + kLimit;
    while (!done() && Clock::now() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PcscCardToTopScreenBesideBareClient(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_pcsc_card_to_screen";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);  // lives until the process ends
    (void)app;
    CBenchStore store;
    CPcscPeer pcscd;
    if (!store.IsReady() || CDataStore(store.GetLocation()).saveUser(kHolder, "holder", "", 1) != 0 || !pcscd.Start()) {
        state.SkipWithError("cannot prepare the store or pcscd");
        return;
    }
    SetDefaultStoreLocation(store.GetLocation());
    CMessageBox::SetAutoAnswer(true);
    CFeliCaReader reader(std::make_unique<CPcscCardBackend>());
    if (!reader.OpenCardLibrary()) {
        state.SkipWithError("the reader does not open");
        return;
    }
    SetApplicationCardReader(&reader);
    const CCardWake wake(reader);
    CVirtualCard card(FeliCaAtr(), kIdm);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> phaseMs(0, kPcscdPollMs);
    std::vector<double> screenMs;
    std::vector<double> bareMs;
    for (auto _ : state) {
        CCardWaitDlg wait;
        wait.show();
        CBareClient bare;
        if (!bare.Start()) {
            (void)bare.Finish();
            state.SkipWithError("the bare client cannot wait");
            break;
        }
        const auto waitFor = std::chrono::milliseconds(200 + phaseMs(random));
        QEventLoop settle;
        QTimer::singleShot(waitFor, &settle, &QEventLoop::quit);
        settle.exec();
        const auto laid = Clock::now();
        if (!card.Lay(pcscd.SlotPort(0))) {
            state.SkipWithError("the card cannot be laid");
            break;
        }
        RunEventLoopUntil([&] { return !wait.isVisible(); });
        std::optional<Clock::time_point> shown;
        if (wait.result() == ScreenCode::Top) {
            CTopDlg top(wait.GetCardText());
            top.show();
            QCoreApplication::processEvents();
            shown = Clock::now();
        }
        const std::optional<Clock::time_point> told = bare.Finish();
        card.Remove();
        RunEventLoopUntil([] { return ReadCard() == kCardNone; });
        if (!shown || !told) {
            state.SkipWithError("the card did not reach the screen or the bare client");
            break;
        }
        screenMs.push_back(std::chrono::duration<double, std::milli>(*shown - laid).count());
        bareMs.push_back(std::chrono::duration<double, std::milli>(*told - laid).count());
        state.SetIterationTime(screenMs.back() / 1000.0);
    }
    SetApplicationCardReader(nullptr);
    SetDefaultStoreLocation({});
    if (screenMs.empty()) {
        return;
    }
    state.counters["screen_median_ms"] = Median(screenMs);
    state.counters["bare_client_median_ms"] = Median(bareMs);
    state.counters["margin_ms"] = Median(screenMs) - Median(bareMs);
    state.counters["screen_max_ms"] = *std::max_element(screenMs.begin(), screenMs.end());
    state.counters["bare_client_max_ms"] = *std::max_element(bareMs.begin(), bareMs.end());
}
BENCHMARK(BM_PcscCardToTopScreenBesideBareClient)
    ->Iterations(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
