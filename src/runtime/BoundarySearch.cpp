#include "runtime/BoundarySearch_p.h"

#include "runtime/Str.h"

#include <cstring>

namespace {

bool MatchesAt(const char* text, int length, int pos, const SearchNeedle& needle)
{
    if (needle.length == 0) {
        return true;
    }
    return needle.length <= length - pos && text[pos] == needle.bytes[0]
        && std::memcmp(text + pos, needle.bytes, static_cast<std::size_t>(needle.length)) == 0;
}

} // namespace

bool FindAtBoundary(const char* text, int length, int from, const SearchNeedle* needles, int count, BoundaryMatch& match)
{
    int chars = 0;
    for (int pos = from; pos <= length; pos += CStr::CharBytes(text + pos)) {
        for (int i = 0; i < count; ++i) {
            if (MatchesAt(text, length, pos, needles[i])) {
                match.offset = pos;
                match.needle = i;
                match.charsStepped = chars;
                return true;
            }
        }
        if (pos == length) {
            break;
        }
        ++chars;
    }
    return false;
}
