// The table-free converters against glibc iconv doing the same conversion, on 1 MiB of Japanese
// mail text (kanji, kana, full-width and ASCII characters, line breaks).

#include "protocols/JapaneseCodes.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>

namespace {

// Times each converter and its iconv counterpart on identical input, so the two results of a pair
// compare directly. Text encodes one line through Convert and repeats it before the timed loop
// starts; Run then drives a converter through a function pointer, while RunIconv drives iconv over
// the same bytes.
constexpr std::size_t kTextSize = 1 << 20;

// One line in UTF-8; every character has a JIS X 0208 form, so iconv converts all of it.
const char kLine[] = "明日の会議は１０時から第３会議室で行います。資料を準備してください。Room 3, 10:00.\r\n";

std::string Convert(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    // Twice the input plus 16 leaves room for escape sequences: a lone kanji is 3 bytes in UTF-8
    // but 8 in ISO-2022-JP, two 3-byte escapes around 2 bytes.
    std::string out(in.size() * 2 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // A null input makes iconv write whatever returns a stateful encoding to its initial state.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// About 1 MiB of the line in the given encoding, cut at a line end.
std::string Text(const char* charset)
{
    // The line ends in ASCII, so in ISO-2022-JP each copy starts and ends unshifted and the copies
    // can simply be joined.
    const std::string line = Convert(charset, "UTF-8", kLine);
    std::string text;
    while (text.size() + line.size() <= kTextSize) {
        text += line;
    }
    return text;
}

// The CStr result is built and destroyed within each timed pass, whereas RunIconv reuses one
// output buffer.
void Run(benchmark::State& state, const std::string& in, CStr (*convert)(const char*, int))
{
    for (auto _ : state) {
        CStr out = convert(in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.GetText());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void RunIconv(benchmark::State& state, const std::string& in, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 2 + 16, '\0');
    for (auto _ : state) {
        // iconv advances these pointers and counts, so every pass sets them afresh.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        // Clears any shift state left by the previous pass, as the descriptor is shared by all of
        // them.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        // iconv stops at input it cannot convert, leaving those bytes counted here.
        if (inLeft != 0) {
            state.SkipWithError("iconv refused the text");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// The charset given to Text must be the one the converter reads.
void BM_ToJis(benchmark::State& state) { Run(state, Text("CP932"), ToJis); }
void BM_IconvCp932ToIso2022Jp(benchmark::State& state) { RunIconv(state, Text("CP932"), "ISO-2022-JP", "CP932"); }
void BM_JisToSjis(benchmark::State& state) { Run(state, Text("ISO-2022-JP"), JisToSjis); }
void BM_IconvIso2022JpToCp932(benchmark::State& state) { RunIconv(state, Text("ISO-2022-JP"), "CP932", "ISO-2022-JP"); }
void BM_EucToSjis(benchmark::State& state) { Run(state, Text("EUC-JP"), EucToSjis); }
void BM_IconvEucJpToCp932(benchmark::State& state) { RunIconv(state, Text("EUC-JP"), "CP932", "EUC-JP"); }

} // namespace

BENCHMARK(BM_ToJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvCp932ToIso2022Jp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvIso2022JpToCp932)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EucToSjis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvEucJpToCp932)->Unit(benchmark::kMillisecond);
