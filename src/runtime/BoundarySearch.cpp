// Candidates come from memmem, which is fast on long texts. Whether a candidate begins on a
// character boundary is decided locally: a byte outside the lead range (0x81-0x9F, 0xE0-0xFC)
// always ends a character, so the position after it is a boundary, and from there a run of
// lead-range bytes pairs up two by two. Only that run before the candidate is read, and never
// twice, so a search stays linear in the text.

#include "runtime/BoundarySearch_p.h"

#include "runtime/Str.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kUnsearched = -2;  // candidate not looked for yet
constexpr int kAbsent = -1;      // needle does not occur any more
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool InLeadRange(char byte)
{
    return CStr::IsLeadByte(static_cast<unsigned char>(byte));
}

// True when pos is a boundary, given that known <= pos is one.
bool IsBoundary(const char* text, int known, int pos)
{
    int run = 0;
    for (int p = pos; p > known && InLeadRange(text[p - 1]); --p) {
        ++run;
    }
    return run % 2 == 0;
}

int Occurrence(const char* text, int length, int from, const SearchNeedle& needle)
{
    const void* found = memmem(text + from, static_cast<std::size_t>(length - from), needle.bytes, static_cast<std::size_t>(needle.length));
    return found != nullptr ? static_cast<int>(static_cast<const char*>(found) - text) : kAbsent;
}

} // namespace

bool FindAtBoundary(const char* text, int length, int from, const SearchNeedle* needles, int count, BoundaryMatch& match)
{
    // Callers pass one to a few needles: keep their candidates off the heap then.
    constexpr int kLocalNeedles = 4;
    int local[kLocalNeedles];
    std::vector<int> many;
    int* candidates = local;
    if (count > kLocalNeedles) {
        many.resize(static_cast<std::size_t>(count));
        candidates = many.data();
    }
    std::fill(candidates, candidates + count, kUnsearched);
    int known = from;  // a boundary; everything before it has been ruled out
    for (;;) {
        // Every needle's next occurrence at or after `known`; the earliest is examined.
        int earliest = kAbsent;
        for (int i = 0; i < count; ++i) {
            int& candidate = candidates[i];
            if (candidate == kUnsearched || (candidate != kAbsent && candidate < known)) {
                candidate = Occurrence(text, length, known, needles[i]);
            }
            if (candidate != kAbsent && (earliest == kAbsent || candidate < earliest)) {
                earliest = candidate;
            }
        }
        if (earliest == kAbsent) {
            return false;
        }
        if (IsBoundary(text, known, earliest)) {
            // The first listed needle found here wins.
            for (int i = 0; i < count; ++i) {
                if (candidates[i] == earliest) {
                    match.offset = earliest;
                    match.needle = i;
                    return true;
                }
            }
        }
        // earliest is a trail byte, so the byte after it begins a character.
        known = earliest + 1;
    }
}

int CountChars(const char* text, int from, int to)
{
    // From a boundary, k lead-range bytes and the next byte outside the range make k / 2 + 1
    // characters whatever the parity of k; a final run of k lead-range bytes makes (k + 1) / 2.
    int chars = 0;
    int run = 0;
    for (int p = from; p < to; ++p) {
        std::uint64_t word;
        if (to - p >= 8 && (std::memcpy(&word, text + p, 8), (word & kHighBits) == 0)) {
            chars += run / 2 + 8;  // eight bytes below 0x80: none is in the lead range
            run = 0;
            p += 7;
        } else if (InLeadRange(text[p])) {
            ++run;
        } else {
            chars += run / 2 + 1;
            run = 0;
        }
    }
    return chars + (run + 1) / 2;
}
