// CStr and CTokenStr against std::string on the same Shift_JIS mail text: appending lines,
// searching for a command tag near the end, and splitting into lines.

#include "runtime/Str.h"
#include "runtime/StrList.h"
#include "runtime/TokenStr.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Mixed lines as they appear in notices and phone mails (Shift_JIS):
// 伝言が届きました。 / 差出人：山田 太郎 / ｱｲｳ half-width / plain ASCII.
const char* const kLines[] = {
    "\x93\x60\x8c\xbe\x82\xaa\x93\xcd\x82\xab\x82\xdc\x82\xb5\x82\xbd\x81\x42\r\n",
    "\x8d\xb7\x8f\x6f\x90\x6c\x81\x46\x8e\x52\x93\x63\x81\x40\x91\xbe\x98\x59 <taro@example.jp>\r\n",
    "Subject: \x82\xa8\x92\x6d\x82\xe7\x82\xb9 \xb1\xb2\xb3 memo\r\n",
    "Please call back before 17:00. \x8b\x7d\x82\xac\x82\xc5\x82\xb7\x81\x42\r\n",
};
// A multiple of 4, so the cycle through kLines ends evenly and each of the four lines occurs 24
// times.
constexpr int kLineCount = 96;  // about 4 KiB in all

std::vector<std::string> Lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < kLineCount; ++i) {
        // The modulus must match the number of entries in kLines; a larger one would read past the
        // array.
        lines.emplace_back(kLines[i % 4]);
    }
    return lines;
}

std::string Text()
{
    std::string text;
    for (const std::string& line : Lines()) {
        text += line;
    }
    return text;
}

const char kTag[] = "[MEMORA-ID#4711]";

std::string TextWithTag()
{
    // No sample line contains "[", so the tag occurs once, in the last 18 bytes, and a search has
    // to pass nearly the whole text before it matches.
    return Text() + kTag + "\r\n";
}

void CStrAppendLines(benchmark::State& state)
{
    // Built before the timed loop, so making the input lines is not part of the figure.
    const std::vector<std::string> lines = Lines();
    for (auto _ : state) {
        // A new empty string in each iteration, so growing from nothing and freeing at the end are
        // both timed.
        CStr text;
        for (const std::string& line : lines) {
            text += line.c_str();
        }
        benchmark::DoNotOptimize(text.GetText());
    }
}
BENCHMARK(CStrAppendLines);

void StdStringAppendLines(benchmark::State& state)
{
    const std::vector<std::string> lines = Lines();
    for (auto _ : state) {
        std::string text;
        for (const std::string& line : lines) {
            // Appending through c_str() makes std::string look for the terminating NUL too, as the
            // CStr benchmark also passes a bare pointer.
            text.append(line.c_str());
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(StdStringAppendLines);

// A header value built from a few short pieces: stays under 300 bytes.
void CStrAppendShort(benchmark::State& state)
{
    for (auto _ : state) {
        CStr text;
        // Two rounds of the four lines, 20 + 38 + 28 + 43 bytes each with their line ends, give
        // 258 bytes.
        for (int i = 0; i < 8; ++i) {
            text += kLines[i % 4];
        }
        benchmark::DoNotOptimize(text.GetText());
    }
}
BENCHMARK(CStrAppendShort);

void StdStringAppendShort(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < 8; ++i) {
            text.append(kLines[i % 4]);
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(StdStringAppendShort);

void CStrFind(benchmark::State& state)
{
    const CStr text(TextWithTag().c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.Find(kTag));
    }
}
BENCHMARK(CStrFind);

void StdStringFind(benchmark::State& state)
{
    const std::string text = TextWithTag();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.find(kTag));
    }
}
BENCHMARK(StdStringFind);

void TokenStrSplitLines(benchmark::State& state)
{
    const CTokenStr text(Text().c_str());
    for (auto _ : state) {
        // The list is made inside the loop, so filling and destroying it count in the time, as
        // with the vector in StdStringSplitLines.
        CStrList lines;
        text.Split(lines, "\r\n");
        benchmark::DoNotOptimize(lines.GetCount());
    }
}
BENCHMARK(TokenStrSplitLines);

void StdStringSplitLines(benchmark::State& state)
{
    const std::string text = Text();
    for (auto _ : state) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Each separator is two bytes, hence at + 2. The first line has its "\r\n" at 18, so the
        // piece is bytes 0 to 17 and the next search starts at 20.
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
            lines.emplace_back(text, start, at - start);
        }
        // The text ends with "\r\n", so start equals its size here, which this constructor allows;
        // it adds an empty last piece, 97 in all for 96 lines.
        lines.emplace_back(text, start);
        benchmark::DoNotOptimize(lines.size());
    }
}
BENCHMARK(StdStringSplitLines);

} // namespace
