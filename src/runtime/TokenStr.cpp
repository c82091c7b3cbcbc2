// Splitting walks the text once with a cursor; each piece is cut at the earliest delimiter that
// begins on a character boundary (the one listed first wins a tie).

#include "runtime/TokenStr.h"

#include "runtime/BoundarySearch_p.h"

#include <cstring>
#include <vector>

namespace {

// Empty delimiters are left out: they would match everywhere and never advance the cursor.
template <typename Texts>
std::vector<SearchNeedle> NeedlesOf(const Texts& delimiters)
{
    // A match's needle number indexes this filtered vector, not the caller's delimiters, whose
    // positions shift when an empty one is dropped.
    std::vector<SearchNeedle> needles;
    for (const char* delimiter : delimiters) {
        if (delimiter != nullptr && delimiter[0] != '\0') {
            needles.push_back({delimiter, static_cast<int>(std::strlen(delimiter))});
        }
    }
    return needles;
}

// The pointers are borrowed from the list's strings, so the list must stay unchanged while they
// are in use.
std::vector<const char*> TextsOf(const CStrList& list)
{
    std::vector<const char*> texts;
    for (int i = 0; i < list.GetCount(); ++i) {
        texts.push_back(list.GetAt(i)->GetText());
    }
    return texts;
}

// Appends to the list without clearing it. With "," the text "a,,b" gives "a", "" and "b"; an
// empty text adds nothing.
void SplitText(const CStr& text, CStrList& list, const std::vector<SearchNeedle>& needles)
{
    const char* bytes = text.GetText();
    const int length = text.GetLength();
    if (length == 0) {
        return;
    }
    int pos = 0;
    BoundaryMatch match;
    while (FindAtBoundary(bytes, length, pos, needles.data(), static_cast<int>(needles.size()), match)) {
        list.Add(bytes + pos, match.offset - pos);
        // For "a,b," the first match at 1 moves pos to 2 and the second at 3 moves it to 4, the
        // length, so "a", "b" and "" result.
        pos = match.offset + needles[static_cast<std::size_t>(match.needle)].length;
        if (pos >= length) {
            // A delimiter at the very end leaves one empty piece behind it.
            list.Add("");
            return;
        }
    }
    list.Add(bytes + pos, length - pos);
}

} // namespace

void CTokenStr::Split(CStrList& list, const char* delimiter) const
{
    // The braces select the initializer_list overload, which C++ prefers here; without them the
    // function would call itself.
    Split(list, {delimiter});
}

void CTokenStr::Split(CStrList& list, std::initializer_list<const char*> delimiters) const
{
    SplitText(*this, list, NeedlesOf(delimiters));
}

void CTokenStr::Split(CStrList& list, const CStrList& delimiters) const
{
    SplitText(*this, list, NeedlesOf(TextsOf(delimiters)));
}

// Compares plain bytes, so the delimiter may contain zero bytes and may also match the second byte
// of a two-byte character.
void CTokenStr::SplitBytes(CStrList& list, const char* delimiter, int length) const
{
    const char* bytes = GetText();
    const int total = GetLength();
    if (total == 0) {
        return;
    }
    if (delimiter == nullptr || length <= 0) {
        list.Add(bytes, total);
        return;
    }
    int cut = 0;
    int pos = 0;
    // Keeps the comparison inside the text; a tail shorter than the delimiter cannot match.
    while (pos + length <= total) {
        if (bytes[pos] == delimiter[0] && std::memcmp(bytes + pos, delimiter, static_cast<std::size_t>(length)) == 0) {
            list.Add(bytes + cut, pos - cut);
            // Matches never overlap: "aaa" split at "aa" gives "" and "a".
            pos += length;
            cut = pos;
        } else {
            ++pos;
        }
    }
    if (cut == total) {
        list.Add("");
    } else {
        list.Add(bytes + cut, total - cut);
    }
}

CStr CTokenStr::TakeFirst(const char* delimiter)
{
    return TakeFirst({delimiter});
}

// With "," the text "a,b" returns "a" and keeps "b"; the delimiter itself is dropped. Without a
// match the whole text is returned.
CStr CTokenStr::TakeFirst(std::initializer_list<const char*> delimiters)
{
    const std::vector<SearchNeedle> needles = NeedlesOf(delimiters);
    BoundaryMatch match;
    if (!FindAtBoundary(GetText(), GetLength(), 0, needles.data(), static_cast<int>(needles.size()), match)) {
        CStr whole(std::move(*this));  // leaves this string empty
        return whole;
    }
    // Copied out before Assign replaces the text it comes from.
    CStr first = LeftBytes(match.offset);
    const int rest = match.offset + needles[static_cast<std::size_t>(match.needle)].length;
    Assign(GetText() + rest, GetLength() - rest);
    return first;
}
