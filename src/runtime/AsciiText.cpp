// ASCII-only case folding.

#include "runtime/AsciiText.h"

#include <algorithm>

namespace {

// Folds only A to Z, whatever the locale, so the comparisons below treat bytes above 0x7F as
// distinct; the prefix test builds on the equality test, which compares folded characters
// pairwise.
char LoweredChar(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(char a, char b)
{
    return LoweredChar(a) == LoweredChar(b);
}

} // namespace

std::string AsciiLowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), LoweredChar);
    return lowered;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    // Passing both ends makes views of different lengths unequal and stops reads past the shorter
    // one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameNoCase);
}

bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

std::string PrintableLine(std::string_view line, std::size_t maxBytes)
{
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t\r");
    line = first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1);
    // Cut after trimming, so leading blanks don't use up maxBytes.
    std::string text(line.substr(0, maxBytes));
    for (char& c : text) {
        // Bytes from 0x80 up become "?" either way: negative where char is signed, above 0x7E
        // where it is unsigned.
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return text;
}
