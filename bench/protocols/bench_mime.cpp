// GetTextBody on one large single-part mail and on multipart mails of many small parts. Both
// must grow linearly: the benchmark fits the complexity over several sizes (1 MiB and 10,000
// parts among them).

#include "protocols/JapaneseCodes.h"
#include "protocols/MimeMessage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char kHeaders[] = "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\n"
                        "To: board@example.jp\r\nSubject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n"
                        "Date: Tue, 15 Dec 2026 09:30:00 +0900\r\nMIME-Version: 1.0\r\n";
// 明日の会議は１０時からです。 in ISO-2022-JP, and an ASCII tail.
const char kJisLine[] = "\x1B$BL@F|$N2q5D$O#1#0;~$+$i$G$9!#\x1B(B Room 3.\r\n";

std::string SinglePart(std::size_t bodySize)
{
    std::string mail = std::string(kHeaders) + "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n\r\n";
    const std::size_t end = mail.size() + bodySize;
    while (mail.size() < end) {
        mail += kJisLine;
    }
    return mail;
}

std::string Multipart(int parts)
{
    std::string mail = std::string(kHeaders) + "Content-Type: multipart/mixed; boundary=\"b-1\"\r\n\r\npreamble\r\n";
    for (int i = 0; i < parts; ++i) {
        mail += "--b-1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        mail += kJisLine;
        mail += "\r\n";
    }
    return mail + "--b-1--\r\n";
}

void Measure(benchmark::State& state, const std::string& mail)
{
    for (auto _ : state) {
        CStr text = CMimeMessage::GetTextBody(mail.c_str());
        if (text.IsEmpty()) {
            state.SkipWithError("no text body");
            break;
        }
        benchmark::DoNotOptimize(text.GetText());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mail.size()));
    state.SetComplexityN(state.range(0));
}

void BM_GetTextBodySinglePart(benchmark::State& state)
{
    Measure(state, SinglePart(static_cast<std::size_t>(state.range(0)) << 10));
}

void BM_GetTextBodyManyParts(benchmark::State& state)
{
    Measure(state, Multipart(static_cast<int>(state.range(0))));
}

} // namespace

// Body size in KiB: 256 KiB to 4 MiB.
BENCHMARK(BM_GetTextBodySinglePart)
    ->RangeMultiplier(2)->Range(256, 4096)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
// Number of parts: 1,250 to 40,000.
BENCHMARK(BM_GetTextBodyManyParts)
    ->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
