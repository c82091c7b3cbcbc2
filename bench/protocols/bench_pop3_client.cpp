// One POP3 session on a mailbox of 10,000 mails, as the receiver's first pass over a full
// mailbox: Open (APOP and the UIDL listing of all 10,000), TOP n 0 of 1,000 of them, QUIT.
// Reports headers fetched per second and the peak resident memory of this process.

#include "protocols/Pop3Client.h"

#include "peers/Pop3Server.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace {

constexpr int kMailboxSize = 10'000;
constexpr int kHeadersFetched = 1'000;

double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Open, kHeadersFetched TOPs, QUIT; false on any failure.
bool Session(const CPop3Server& server)
{
    CPop3Client client;
    client.SetAuth("board", "secret");
    if (client.Open("127.0.0.1", server.GetPort(), false) != kPop3Ok || client.GetMessageCount() != kMailboxSize) {
        return false;
    }
    for (int n = 1; n <= kHeadersFetched; ++n) {
        if (client.GetUID(n).IsEmpty() || client.GetHeaders(n).empty()) {
            return false;
        }
    }
    return client.Quit() == kPop3Ok;
}

void BM_Pop3Session(benchmark::State& state)
{
    CPop3Server server;
    if (!server.Start()) {
        state.SkipWithError(server.GetError().c_str());
        return;
    }
    const std::string body = std::string(60, 'b') + "\r\n";
    for (int i = 0; i < kMailboxSize; ++i) {
        server.AddMail("From: phone" + std::to_string(i) + "@example.test\r\nTo: board@memora.test\r\n"
                       "Subject: [MEMORA-ID#" + std::to_string(i) + "] read\r\n\r\n" + body + body);
    }
    // The first session also builds the server's index of the mailbox; it is not what is measured.
    if (!Session(server)) {
        state.SkipWithError(("first session failed: " + server.GetLog()).c_str());
        return;
    }
    for (auto _ : state) {
        if (!Session(server)) {
            state.SkipWithError("session failed");
            break;
        }
    }
    state.counters["headers/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kHeadersFetched, benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

BENCHMARK(BM_Pop3Session)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
