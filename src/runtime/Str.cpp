// CStr: texts under 300 bytes (header values, notice lines, protocol replies) stay in the object;
// longer ones get a heap block of exactly length + 1 bytes. The length is never cached: text
// written through GetBuffer ends wherever the caller put the NUL.

#include "runtime/Str.h"

#include "runtime/BoundarySearch_p.h"
#include "runtime/Memory.h"

#include <climits>
#include <cstring>
#include <utility>

namespace {

// Holds text in one of three states told apart by m_text alone: null for empty, m_inline for short
// text, anything else an owned heap block. Assign and Append take storage from NewArea, copy into
// it, and let Adopt write the NUL and free the old block last, so a string can be built from its
// own bytes. Character operations turn counts into byte offsets with ByteOffsetOfChar and then cut
// by bytes. Since no length is stored, a length query scans to the NUL.
int LengthOf(const char* text)
{
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace

CStr::CStr() = default;

CStr::CStr(const char* text)
{
    Assign(text, LengthOf(text));
}

CStr::CStr(const char* text, int maxBytes)
{
    if (text == nullptr || maxBytes <= 0) {
        return;
    }
    // The area is sized for maxBytes even when a NUL comes first, as callers that pass a raw
    // byte count expect.
    char* area = NewArea(maxBytes);
    // The search is bounded by maxBytes, so text needs no NUL of its own. The bytes "ab", NUL,
    // "cd" with maxBytes 5 give length 2.
    const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(maxBytes));
    const int length = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - text) : maxBytes;
    std::memcpy(area, text, static_cast<std::size_t>(length));
    Adopt(area, length);
}

CStr::CStr(ReserveTag, int size)
{
    GetBuffer(size);
}

CStr::CStr(const CStr& other)
{
    Assign(other.GetText(), other.GetLength());
}

CStr::CStr(CStr&& other) noexcept
{
    *this = std::move(other);
}

CStr::~CStr()
{
    if (m_text != nullptr && m_text != m_inline) {
        FreeBlock(m_text);
    }
}

CStr& CStr::operator=(const CStr& other)
{
    if (this != &other) {
        Assign(other.GetText(), other.GetLength());
    }
    return *this;
}

CStr& CStr::operator=(CStr&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // A heap block changes hands by pointer after this string's own block is released. Inline text
    // has to be copied, because its address belongs to the other object; being under 300 bytes, it
    // needs no allocation. Either way the source ends up empty.
    if (other.m_text != nullptr && other.m_text != other.m_inline) {
        Empty();
        m_text = std::exchange(other.m_text, nullptr);
    } else {
        Assign(other.GetText(), other.GetLength());
        other.Empty();
    }
    return *this;
}

CStr& CStr::operator=(const char* text)
{
    Assign(text, LengthOf(text));
    return *this;
}

void CStr::Empty()
{
    if (m_text != nullptr && m_text != m_inline) {
        FreeBlock(m_text);
    }
    // Inline bytes are left as they are; the null pointer alone makes the string empty.
    m_text = nullptr;
}

char* CStr::GetBuffer(int n)
{
    if (n < 0) {
        n = 0;
    }
    Empty();
    char* area = NewArea(n);
    // The inline buffer may hold old or uninitialised bytes. Clearing n + 1 of them matches the
    // zero-filled heap block, so a caller that writes fewer than n bytes still gets a terminated
    // text.
    if (area == m_inline) {
        std::memset(m_inline, 0, static_cast<std::size_t>(n) + 1);
    }
    m_text = area;
    return area;
}

char* CStr::NewArea(int length)
{
    // 299 bytes plus the NUL just fill the inline buffer; a length of 300 gets a heap block of 301
    // bytes.
    if (length < kInlineSize) {
        return m_inline;
    }
    return static_cast<char*>(AllocZeroed(static_cast<std::size_t>(length) + 1));
}

void CStr::Adopt(char* area, int length)
{
    area[length] = '\0';
    // The inline buffer must never reach FreeBlock. An old heap block is released here even when
    // the new text is short enough to move inline.
    if (m_text != nullptr && m_text != m_inline && m_text != area) {
        FreeBlock(m_text);
    }
    m_text = area;
}

void CStr::Assign(const char* text, int length)
{
    if (text == nullptr || length <= 0) {
        Empty();
        return;
    }
    // text may point into this string's own storage: memmove, and the old block is freed last.
    char* area = NewArea(length);
    std::memmove(area, text, static_cast<std::size_t>(length));
    Adopt(area, length);
}

void CStr::Append(const char* text, int length)
{
    const int oldLength = GetLength();
    // The bound leaves room for the NUL within an int. An append that would exceed it leaves the
    // text unchanged.
    if (text == nullptr || length <= 0 || length > INT_MAX - 1 - oldLength) {
        return;
    }
    // text may be this string itself (s += s): both parts are read before the old block goes.
    const int newLength = oldLength + length;
    char* area = NewArea(newLength);
    // If the text is inline and still fits, area is the current storage and the old bytes are
    // already in place. Otherwise they are copied, as when 200 bytes grow by 150 and move to the
    // heap.
    if (area != m_text) {
        std::memcpy(area, GetText(), static_cast<std::size_t>(oldLength));
    }
    std::memmove(area + oldLength, text, static_cast<std::size_t>(length));
    Adopt(area, newLength);
}

CStr& CStr::operator+=(const char* text)
{
    Append(text, LengthOf(text));
    return *this;
}

CStr& CStr::operator+=(const CStr& text)
{
    Append(text.GetText(), text.GetLength());
    return *this;
}

CStr& CStr::operator+=(char c)
{
    // A single char has no NUL behind it, so its length is passed explicitly; appending '\0' adds
    // nothing.
    Append(&c, c != '\0' ? 1 : 0);
    return *this;
}

CStr operator+(const CStr& a, const CStr& b)
{
    CStr result(a);
    result += b;
    return result;
}

CStr operator+(const CStr& a, const char* b)
{
    CStr result(a);
    result += b;
    return result;
}

CStr operator+(const char* a, const CStr& b)
{
    CStr result(a);
    result += b;
    return result;
}

CStr operator+(const CStr& a, char b)
{
    CStr result(a);
    result += b;
    return result;
}

CStr operator+(char a, const CStr& b)
{
    CStr result;
    result += a;
    result += b;
    return result;
}

const char* CStr::GetText() const
{
    return m_text != nullptr ? m_text : "";
}

bool CStr::IsEmpty() const
{
    // After GetBuffer the pointer is set even if nothing was written, so the first byte has to be
    // checked too.
    return m_text == nullptr || m_text[0] == '\0';
}

bool CStr::IsInline() const
{
    return m_text == nullptr || m_text == m_inline;
}

int CStr::GetLength() const
{
    return LengthOf(m_text);
}

int CStr::GetCharLength() const
{
    return CountChars(GetText(), 0, GetLength());
}

int CStr::ByteOffsetOfChar(int chars) const
{
    const char* text = GetText();
    int offset = 0;
    // A negative count gives 0 and one past the end stops at the NUL. For the bytes 0x82 0x60
    // 0x42, one character ends at offset 2, and two or more end at 3.
    for (int i = 0; i < chars && text[offset] != '\0'; ++i) {
        offset += CharBytes(text + offset);
    }
    return offset;
}

CStr CStr::Left(int count) const
{
    return LeftBytes(ByteOffsetOfChar(count));
}

CStr CStr::Right(int count) const
{
    if (count <= 0) {
        return CStr();
    }
    // For 5 characters, Right(2) starts after the third. A count above the character count makes
    // the argument negative, which clamps to offset 0 and returns the whole text.
    return MidBytes(ByteOffsetOfChar(GetCharLength() - count));
}

CStr CStr::Mid(int start, int count) const
{
    const CStr rest = MidBytes(ByteOffsetOfChar(start));
    // Only 0 means "to the end"; a negative count reaches Left and gives an empty text.
    if (count == 0) {
        return rest;
    }
    return rest.Left(count);
}

int CStr::Delete(int start, int count)
{
    if (count <= 0) {
        return count;
    }
    const int from = ByteOffsetOfChar(start);
    const char* text = GetText();
    int to = from;
    for (int i = 0; i < count && text[to] != '\0'; ++i) {
        to += CharBytes(text + to);
    }
    // The result is built apart because from and to are offsets into the current text. Deleting 2
    // characters at 1 from "ABCDE" gives from 1 and to 3, so "A" is joined with "DE".
    const int length = GetLength();
    CStr result = LeftBytes(from);
    result.Append(text + to, length - to);
    *this = std::move(result);
    // This is the count asked for, even when the text ended before that many characters were
    // removed.
    return count;
}

int CStr::Find(const char* needle, int start) const
{
    if (start < 0) {
        start = 0;
    }
    const int length = GetLength();
    if (length == 0 || start >= length) {
        return -1;
    }
    const int from = ByteOffsetOfChar(start);
    // start counts characters but length counts bytes, so the earlier check is only a rough bound.
    // With three two-byte characters, start 4 is below 6 bytes, yet its offset clamps to 6 and is
    // rejected here.
    if (from >= length) {
        return -1;
    }
    const SearchNeedle target{needle != nullptr ? needle : "", LengthOf(needle)};
    BoundaryMatch match;
    if (!FindAtBoundary(GetText(), length, from, &target, 1, match)) {
        return -1;
    }
    // The match is a byte offset; counting the characters between from and the match turns it into
    // a character index.
    return start + CountChars(GetText(), from, match.offset);
}

int CStr::FindBytes(const char* needle) const
{
    if (IsEmpty() || needle == nullptr) {
        return -1;
    }
    // Compares bytes without regard to character boundaries, unlike Find. An empty needle matches
    // at offset 0.
    const char* found = std::strstr(m_text, needle);
    return found != nullptr ? static_cast<int>(found - m_text) : -1;
}

CStr CStr::LeftBytes(int count) const
{
    CStr result;
    result.Assign(GetText(), count < GetLength() ? count : GetLength());
    return result;
}

CStr CStr::MidBytes(int offset, int count) const
{
    const int length = GetLength();
    CStr result;
    if (offset < 0 || offset >= length) {
        return result;
    }
    const int available = length - offset;
    result.Assign(GetText() + offset, (count < 0 || count > available) ? available : count);
    return result;
}

CStr CStr::Trim(const char* set)
{
    if (set == nullptr || IsEmpty()) {
        return *this;
    }
    const char* text = GetText();
    int begin = 0;
    while (text[begin] != '\0' && std::strchr(set, text[begin]) != nullptr) {
        ++begin;
    }
    int end = GetLength();
    // The default set, a blank, is 0x20 and lies below the range of Shift_JIS trail bytes, so it
    // cannot split a two-byte character.
    while (end > begin && std::strchr(set, text[end - 1]) != nullptr) {
        --end;
    }
    // The source lies inside this string's own storage, which Assign allows. For "  ab " begin is
    // 2 and end is 4; a text made only of trimmed bytes has length 0 and becomes empty.
    Assign(text + begin, end - begin);
    return *this;
}

void CStr::MakeUpper()
{
    for (char* p = m_text; p != nullptr && *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
}

CStr CStr::MakeLower()
{
    // Full-width Ａ-Ｚ is 0x82 0x60-0x79; ａ-ｚ is the same lead with the trail 0x21 higher.
    constexpr unsigned char kFullWidthLead = 0x82;
    constexpr unsigned char kFullWidthUpperFirst = 0x60;
    constexpr unsigned char kFullWidthUpperLast = 0x79;
    constexpr unsigned char kFullWidthLowerShift = 0x21;
    // Stepping by whole characters keeps a trail byte in the range of A-Z from being taken for a
    // letter.
    for (char* p = m_text; p != nullptr && *p != '\0'; p += CharBytes(p)) {
        const auto lead = static_cast<unsigned char>(p[0]);
        // At the last single byte this reads the NUL, which lies outside the trail range tested
        // below.
        const auto trail = static_cast<unsigned char>(p[1]);
        if (lead >= 'A' && lead <= 'Z') {
            p[0] = static_cast<char>(lead - 'A' + 'a');
        } else if (lead == kFullWidthLead && trail >= kFullWidthUpperFirst && trail <= kFullWidthUpperLast) {
            // For example, 0x82 0x60 becomes 0x82 0x81.
            p[1] = static_cast<char>(trail + kFullWidthLowerShift);
        }
    }
    return *this;
}
