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

#include "BenchScreenProgram.h"

#include "ui/user/CardWaitDlg.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/SentMessagesDlg.h"
#include "ui/user/TopDlg.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

const std::string kHolder = BenchUserId(7);
constexpr int kHolderShare = 50;  // every 50th message is the holder's: 2,000 received, 2,000 written

// Message i goes from user i % 50 to user (i + 1) % 50: the holder (7) writes when i % 50 == 7 and
// receives when i % 50 == 6. Texts of about 60 bytes, dates one second apart.
CBenchScreenProgram& Program()
{
    static CBenchScreenProgram program(
        "from_id, to_id, memora_date, memora, ret_send, ret_read_date, wrt_send",
        "SELECT printf('00000000000000%02X', i % 50), printf('00000000000000%02X', (i + 1) % 50), "
        "printf('2024%013d', i * 1000), 'message ' || i || ': the meeting moves to room 2 at ten.', "
        "'0', '20250101000000000', '2'",
        [](int) { return std::string(); });
    return program;
}

// The holder's received messages all unread again, as before the first opening.
bool MarkUnread()
{
    return Program().OpenDatabase().updateMdb("UPDATE memora SET ret_read_date = NULL WHERE to_id = '?id'",
                                              {{"id", kHolder}}) > 0;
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
    if (!Program().IsReady() || !Program().PutCard(kHolder)) {
        state.SkipWithError("cannot prepare the store or the reader");
        return;
    }
    for (auto _ : state) {
        if (unread && !MarkUnread()) {
            state.SkipWithError("cannot mark the messages unread");
            return;
        }
        state.SetIterationTime(OpenSeconds<Screen>());
    }
    state.counters["messages"] = kBenchMessages / kHolderShare;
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
        CCardWaitDlg wait;
        const auto laid = LayCardOnWaitingScreen(Program(), wait, kHolder, step++);
        if (!laid) {
            state.SkipWithError("the card wait screen did not hand over");
            return;
        }
        CTopDlg top(wait.GetCardText());
        top.show();
        QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - *laid).count());
    }
}
BENCHMARK(BM_CardToTopScreenShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace
