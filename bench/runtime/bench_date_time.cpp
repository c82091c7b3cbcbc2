// CDateTime::Format of the store timestamp against the C library (strftime for the fields,
// snprintf for the milliseconds) on the same instants. Every stored time goes through it.

#include "runtime/DateTime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kInstants = 64;

std::vector<CDateTime> Instants()
{
    std::vector<CDateTime> instants;
    for (int i = 0; i < kInstants; ++i) {
        DateFields f;
        f.year = 1990 + i;
        f.month = 1 + i % 12;
        f.day = 1 + i % 28;
        f.hour = i % 24;
        f.minute = (i * 7) % 60;
        f.second = (i * 13) % 60;
        f.millisecond = (i * 37) % 1000;
        instants.emplace_back(f);
    }
    return instants;
}

void BM_DateTimeFormatStoreTimestamp(benchmark::State& state)
{
    const std::vector<CDateTime> instants = Instants();
    int i = 0;
    for (auto _ : state) {
        CStr text = instants[i].Format(kStoreTimestampFormat);
        benchmark::DoNotOptimize(text.GetText());
        i = (i + 1) % kInstants;
    }
}
BENCHMARK(BM_DateTimeFormatStoreTimestamp);

// The same text from the C library, starting from the same broken-down fields.
void BM_StrftimeStoreTimestamp(benchmark::State& state)
{
    std::vector<tm> fields;
    std::vector<int> milliseconds;
    for (const CDateTime& t : Instants()) {
        DateFields f;
        t.GetFields(f);
        fields.push_back(TmOfFields(f));
        milliseconds.push_back(f.millisecond);
    }
    int i = 0;
    char text[32];
    for (auto _ : state) {
        const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &fields[i]);
        std::snprintf(text + length, sizeof text - length, "%03d", milliseconds[i]);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % kInstants;
    }
}
BENCHMARK(BM_StrftimeStoreTimestamp);

} // namespace
