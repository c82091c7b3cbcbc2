// The card reader as the screens use it: the time from a card laid on the reader to its id from
// ReadCard, and the CPU the reader costs while nobody touches it, with no card and with a card
// lying, for the PC/SC backend (a private pcscd with vpcd and a virtual FeliCa card), for the
// RC-S380 backend (its thread polling the simulated RC-S380 of the card tests every 120 ms) and for
// the simulated reader.
//
// Latency: one run lays the card 20 times, each time at a random moment, and calls ReadCard every
// millisecond until the id comes; counters median_ms and max_ms over the 20 (pcscd itself polls a
// reader about every 400 ms, and ReadCard's cache adds up to 100 ms). The PollCard variant reads
// the backend's published state directly, without the cache, so the two show where the time goes.
//
// CPU: the main thread calls ReadCard every 200 ms as a screen's timers do, for a period of
// MEMORA_BENCH_CARD_SECONDS (5 s unless set; 60 for the full measurement). Counters: the run time
// of the reader thread of PC/SC or the RC-S380 ("memora-card", from /proc/self/task/*/schedstat, nanosecond exact)
// and of the whole process, both in ms over the period.

#include "card/FeliCaReader.h"
#include "card/PcscCardBackend.h"
#include "card/Rcs380CardBackend.h"
#include "card/SimulatedRcs380.h"
#include "card/SimCardBackend.h"
#include "peers/PcscPeer.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 8> kIdm = {0x01, 0x2E, 0x45, 0x00, 0x00, 0x00, 0x00, 0x0A};
constexpr const char* kIdmText = "012E45000000000A";
constexpr int kLatencyRepetitions = 20;
constexpr auto kScreenTimer = 200ms;
constexpr auto kReadingLimit = 10s;
constexpr int kPcscdPollMs = 400;  // pcscd's poll period of a reader without events of its own

std::chrono::seconds CpuPeriod()
{
    const char* seconds = std::getenv("MEMORA_BENCH_CARD_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 5);
}

// Run time of this process's threads named name (all threads for an empty name), in ns.
long long ThreadRunNs(const std::string& name)
{
    long long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        long long runNs = 0;
        if (entry->d_name[0] != '.' && (name.empty() || comm == name) && (std::ifstream(task + "/schedstat") >> runNs)) {
            total += runNs;
        }
    }
    closedir(tasks);
    return total;
}

long long ProcessCpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000'000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1'000LL;
}

// Calls ReadCard (or, with direct, the application reader's PollCard) every millisecond until it
// answers expected; false after the limit.
bool WaitForReadCard(const std::string& expected, bool direct = false)
{
    const auto deadline = std::chrono::steady_clock::now() + kReadingLimit;
    while ((direct ? ApplicationCardReader()->PollCard() : ReadCard()) != expected) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The reader of one backend as the application's reader, for the length of one benchmark.
class CAppReader {
public:
    explicit CAppReader(std::unique_ptr<ICardBackend> backend) : m_reader(std::move(backend))
    {
        m_open = m_reader.OpenCardLibrary();
        SetApplicationCardReader(&m_reader);
    }
    ~CAppReader() { SetApplicationCardReader(nullptr); }
    bool IsOpen() const { return m_open; }

private:
    CFeliCaReader m_reader;
    bool m_open = false;
};

// Calls ReadCard at the screens' pace over the period and reports what it cost.
void MeasureIdle(benchmark::State& state, const std::string& expected)
{
    for (auto _ : state) {
        const long long threadBefore = ThreadRunNs("memora-card");
        const long long processBefore = ProcessCpuNs();
        const auto end = std::chrono::steady_clock::now() + CpuPeriod();
        int wrong = 0;
        while (std::chrono::steady_clock::now() < end) {
            wrong += ReadCard() == expected ? 0 : 1;
            std::this_thread::sleep_for(kScreenTimer);
        }
        state.counters["reader_thread_cpu_ms"] = static_cast<double>(ThreadRunNs("memora-card") - threadBefore) / 1e6;
        state.counters["process_cpu_ms"] = static_cast<double>(ProcessCpuNs() - processBefore) / 1e6;
        state.counters["period_s"] = static_cast<double>(CpuPeriod().count());
        if (wrong > 0) {
            state.SkipWithError("the reading changed during the period");
        }
    }
}

// A private pcscd with vpcd, the PC/SC reader as the application's reader, and a FeliCa card.
class CPcscBench {
public:
    // Starts it all, the card lying or not; the reason when that failed, else "".
    std::string Start(bool cardLying)
    {
        if (!m_pcscd.Start()) {
            return m_pcscd.GetError();
        }
        m_reader = std::make_unique<CAppReader>(std::make_unique<CPcscCardBackend>());
        if (!m_reader->IsOpen() || (cardLying && !Lay()) || !WaitForReadCard(cardLying ? kIdmText : "no")) {
            return "the reader does not read";
        }
        return {};
    }
    bool Lay() { return m_card.Lay(m_pcscd.SlotPort(0)); }
    bool Remove()
    {
        m_card.Remove();
        return true;
    }

private:
    CVirtualCard m_card{FeliCaAtr(), kIdm};
    CPcscPeer m_pcscd;
    std::unique_ptr<CAppReader> m_reader;
};

// Lays the card kLatencyRepetitions times, each at a random moment (a person lays a card at any
// moment; laid as soon as the last one was reported gone, it would always meet the same phase of
// pcscd's polling), and times each until its id is read.
void MeasureLaidToReading(benchmark::State& state, const std::function<bool()>& lay,
                          const std::function<bool()>& remove, bool direct)
{
    std::mt19937 random(20);
    std::uniform_int_distribution<int> phaseMs(0, kPcscdPollMs);
    std::vector<double> samplesMs;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phaseMs(random)));
        const auto laid = std::chrono::steady_clock::now();
        if (!lay() || !WaitForReadCard(kIdmText, direct)) {
            state.SkipWithError("the card was not read");
            return;
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - laid;
        state.SetIterationTime(taken.count());
        samplesMs.push_back(taken.count() * 1000);
        if (!remove() || !WaitForReadCard("no")) {
            state.SkipWithError("the card was not taken away");
            return;
        }
    }
    std::sort(samplesMs.begin(), samplesMs.end());
    state.counters["median_ms"] = samplesMs[samplesMs.size() / 2];
    state.counters["max_ms"] = samplesMs.back();
}

void BM_PcscLaidToReadCard(benchmark::State& state)
{
    CPcscBench bench;
    if (const std::string error = bench.Start(false); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    MeasureLaidToReading(state, [&] { return bench.Lay(); }, [&] { return bench.Remove(); }, state.range(0) != 0);
}

void BM_PcscReaderCpu(benchmark::State& state)
{
    CPcscBench bench;
    const bool cardLying = state.range(0) != 0;
    if (const std::string error = bench.Start(cardLying); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    MeasureIdle(state, cardLying ? kIdmText : "no");
}

// The simulated RC-S380 and the RC-S380 backend over it as the application's reader.
class CRcs380Bench {
public:
    // Opens the reader, the card lying or not; false when it does not read so.
    bool Start(bool cardLying)
    {
        if (cardLying) {
            Lay();
        }
        return m_reader.IsOpen() && WaitForReadCard(cardLying ? kIdmText : "no");
    }
    bool Lay()
    {
        m_device.LayCard(kIdm);
        return true;
    }
    bool Remove()
    {
        m_device.RemoveCard();
        return true;
    }

private:
    CSimulatedRcs380 m_device;
    CAppReader m_reader{std::make_unique<CRcs380CardBackend>(m_device.Connect())};
};

void BM_Rcs380LaidToReadCard(benchmark::State& state)
{
    CRcs380Bench bench;
    if (!bench.Start(false)) {
        state.SkipWithError("the reader does not read");
        return;
    }
    MeasureLaidToReading(state, [&] { return bench.Lay(); }, [&] { return bench.Remove(); }, state.range(0) != 0);
}

void BM_Rcs380ReaderCpu(benchmark::State& state)
{
    CRcs380Bench bench;
    const bool cardLying = state.range(0) != 0;
    if (!bench.Start(cardLying)) {
        state.SkipWithError("the reader does not read");
        return;
    }
    MeasureIdle(state, cardLying ? kIdmText : "no");
}

class CSimBench {
public:
    CSimBench() : m_dir(peers::MakeTempDir("memora-bench-card-")), m_stateFile(SimCardStateFile(m_dir)) {}
    ~CSimBench() { peers::RemoveTree(m_dir); }
    bool Set(SimCardAction action) { return WriteSimCardState(m_stateFile, action, kIdmText); }
    const std::string& StateFile() const { return m_stateFile; }

private:
    std::string m_dir;
    std::string m_stateFile;
};

void BM_SimLaidToReadCard(benchmark::State& state)
{
    CSimBench sim;
    CAppReader reader(std::make_unique<CSimCardBackend>(sim.StateFile()));
    MeasureLaidToReading(state, [&] { return sim.Set(SimCardAction::Put); },
                         [&] { return sim.Set(SimCardAction::Remove); }, state.range(0) != 0);
}

void BM_SimReaderCpu(benchmark::State& state)
{
    CSimBench sim;
    const bool cardLying = state.range(0) != 0;
    if (!sim.Set(cardLying ? SimCardAction::Put : SimCardAction::Remove)) {
        state.SkipWithError("cannot write the state file");
        return;
    }
    CAppReader reader(std::make_unique<CSimCardBackend>(sim.StateFile()));
    MeasureIdle(state, cardLying ? kIdmText : "no");
}

// Reading through ReadCard and directly, each over kLatencyRepetitions cards laid.
void LatencyRuns(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("poll_card_directly")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(kLatencyRepetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// One period with no card and one with a card lying.
void CpuRuns(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("card_lying")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_PcscLaidToReadCard)->Apply(LatencyRuns);
BENCHMARK(BM_Rcs380LaidToReadCard)->Apply(LatencyRuns);
BENCHMARK(BM_SimLaidToReadCard)->Apply(LatencyRuns);
BENCHMARK(BM_PcscReaderCpu)->Apply(CpuRuns);
BENCHMARK(BM_Rcs380ReaderCpu)->Apply(CpuRuns);
BENCHMARK(BM_SimReaderCpu)->Apply(CpuRuns);
