// Find, GetCharLength, Split and TakeFirst checked against a plain character-by-character walk
// on random texts made of the bytes that matter: lead bytes at the ends of both lead ranges,
// bytes that are trail bytes or ASCII depending on what precedes them, half-width katakana.

#include "runtime/TokenStr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const unsigned char kAlphabet[] = {0x81, 0x82, 0x9F, 0xE0, 0xFC, 0x40, 0x41, 0x7E, 0x80, 0xA1, 0xDF, 'a', ' '};

bool Lead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Byte offsets of every character start, plus the length.
std::vector<int> Boundaries(const std::string& text)
{
    std::vector<int> starts;
    int pos = 0;
    const int length = static_cast<int>(text.size());
    while (pos < length) {
        starts.push_back(pos);
        pos += (Lead(static_cast<unsigned char>(text[static_cast<std::size_t>(pos)])) && pos + 1 < length) ? 2 : 1;
    }
    starts.push_back(length);
    return starts;
}

int ReferenceFind(const std::string& text, const std::string& needle, int start)
{
    const std::vector<int> starts = Boundaries(text);
    if (text.empty() || start >= static_cast<int>(text.size())) {
        return -1;
    }
    for (std::size_t chars = static_cast<std::size_t>(start); chars + 1 < starts.size(); ++chars) {
        if (text.compare(static_cast<std::size_t>(starts[chars]), needle.size(), needle) == 0) {
            return static_cast<int>(chars);
        }
    }
    return -1;
}

// The split as described for the library: find every delimiter in the rest, take the
// smallest index (the first listed on a tie), cut there and drop the delimiter's bytes.
std::vector<std::string> ReferenceSplit(std::string rest, const std::vector<std::string>& delimiters)
{
    std::vector<std::string> pieces;
    if (rest.empty()) {
        return pieces;
    }
    for (;;) {
        int best = -1;
        std::size_t which = 0;
        for (std::size_t i = 0; i < delimiters.size(); ++i) {
            const int at = ReferenceFind(rest, delimiters[i], 0);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                which = i;
            }
        }
        if (best < 0) {
            pieces.push_back(rest);
            return pieces;
        }
        const auto cut = static_cast<std::size_t>(Boundaries(rest)[static_cast<std::size_t>(best)]);
        pieces.push_back(rest.substr(0, cut));
        rest.erase(0, cut + delimiters[which].size());
        if (rest.empty()) {
            pieces.emplace_back();
            return pieces;
        }
    }
}

std::string RandomText(std::mt19937& random, int maxLength)
{
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 1);
    std::string text;
    for (int n = length(random); n > 0; --n) {
        text += static_cast<char>(kAlphabet[pick(random)]);
    }
    return text;
}

std::vector<std::string> Pieces(const CStrList& list)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < list.GetCount(); ++i) {
        pieces.emplace_back(list.GetAt(i)->GetText());
    }
    return pieces;
}

TEST(ShiftJisSearch, FindAndLengthAgreeWithPlainWalk)
{
    std::mt19937 random(20080401);
    std::uniform_int_distribution<int> startOf(0, 12);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomText(random, 40);
        const std::string needle = RandomText(random, 3);
        const int start = startOf(random);
        const CStr s(text.c_str());
        ASSERT_EQ(s.Find(needle.c_str(), start), ReferenceFind(text, needle, start))
            << testing::PrintToString(text) << " / " << testing::PrintToString(needle) << " from " << start;
        ASSERT_EQ(s.GetCharLength(), static_cast<int>(Boundaries(text).size()) - 1) << testing::PrintToString(text);
    }
}

TEST(ShiftJisSearch, SplitAndTakeFirstAgreeWithPlainWalk)
{
    std::mt19937 random(19700101);
    for (int round = 0; round < 10000; ++round) {
        const std::string text = RandomText(random, 40);
        std::string first = RandomText(random, 2);
        std::string second = RandomText(random, 2);
        if (first.empty() || second.empty()) {
            continue;  // empty delimiters are left out by design
        }
        const std::vector<std::string> expected = ReferenceSplit(text, {first, second});
        CStrList list;
        CTokenStr(text.c_str()).Split(list, {first.c_str(), second.c_str()});
        ASSERT_EQ(Pieces(list), expected)
            << testing::PrintToString(text) << " / " << testing::PrintToString(first) << ", " << testing::PrintToString(second);

        CTokenStr taken(text.c_str());
        const CStr head = taken.TakeFirst({first.c_str(), second.c_str()});
        if (!expected.empty()) {
            ASSERT_EQ(std::string(head.GetText()), expected[0]) << testing::PrintToString(text);
        }
    }
}

} // namespace
