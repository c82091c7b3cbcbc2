// SendMail of 2 KiB messages to a local Exim, one session per message as the notice workers do
// (connect, EHLO, AUTH CRAM-MD5, MAIL, RCPT, DATA, QUIT): 1,000 messages from ten threads at once.
// Reports messages per second and the peak resident memory of this process.
//
// Exim answers QUIT only after waiting 200 ms for the client to close first (seen with strace:
// poll(..., 200) between reading QUIT and writing 221), so one session takes at least that long
// whatever the client does; the threads keep the run short.

#include "protocols/SmtpClient.h"

#include "peers/SmtpServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace {

std::string Message(size_t size)
{
    std::string text = "From: board@memora.test\r\nTo: phone@example.test\r\nSubject: notice\r\n\r\n";
    while (text.size() + 72 < size) {
        text += std::string(70, 'm') + "\r\n";
    }
    return text + std::string(size - text.size(), 'e');
}

double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One server for all threads, stopped at exit.
const CSmtpServer* Server()
{
    static CSmtpServer server;
    static const bool started = server.Start();
    return started ? &server : nullptr;
}

void BM_SendMail(benchmark::State& state)
{
    const CSmtpServer* server = Server();
    if (server == nullptr) {
        state.SkipWithError("the SMTP server did not start");
        return;
    }
    const std::string message = Message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CSmtpClient client("memora.test");
        client.SetSender("board@memora.test");
        client.AddRecipient("phone@example.test");
        client.SetAuth("board", "secret");
        if (client.SendMail("127.0.0.1", server->GetPort(), message.c_str()) != kSmtpOk) {
            state.SkipWithError("SendMail failed");
            break;
        }
    }
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = benchmark::Counter(PeakResidentMiB(), benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_SendMail)->Arg(2048)->Threads(10)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
