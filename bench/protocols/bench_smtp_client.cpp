// SendMail of 2 KiB messages to a local Exim, one session per message as the notice workers do
// (connect, EHLO, AUTH CRAM-MD5, MAIL, RCPT, DATA, QUIT). Reports messages per second and the
// peak resident memory of this process.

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

void BM_SendMail(benchmark::State& state)
{
    CSmtpServer server;
    if (!server.Start()) {
        state.SkipWithError(server.GetError().c_str());
        return;
    }
    const std::string message = Message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CSmtpClient client("memora.test");
        client.SetSender("board@memora.test");
        client.AddRecipient("phone@example.test");
        client.SetAuth("board", "secret");
        if (client.SendMail("127.0.0.1", server.GetPort(), message.c_str()) != kSmtpOk) {
            state.SkipWithError("SendMail failed");
            break;
        }
    }
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

BENCHMARK(BM_SendMail)->Arg(2048)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
