/*
 * Measures, copies, compares and searches C strings byte by byte, with no regard to character
 * boundaries. The comparisons share one template loop and differ only in its byte limit and in the
 * fold applied to each byte; the rest check for null and then rely on the C library.
 */
#include "runtime/ByteString.h"

#include <cstring>

namespace {

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

const char* OrEmpty(const char* s)
{
    return s != nullptr ? s : "";
}

// The common loop of the compare functions: at most `limit` bytes, each passed through `fold`.
// Bytes compare as signed 8-bit values, so 0x80-0xFF (Shift_JIS lead bytes) sort below ASCII.
template <typename Fold>
int CompareBytes(const char* a, const char* b, std::size_t limit, Fold fold)
{
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (std::size_t i = 0; i < limit; ++i) {
        const char ca = fold(a[i]);
        const char cb = fold(b[i]);
        // Equal NULs stop the loop here with a difference of 0; if only one string ends, the bytes
        // differ. Neither is read past its NUL.
        if (ca != cb || ca == '\0') {
            // 0x82 against 'A' gives -126 - 65 = -191, where strcmp would return a positive
            // result.
            return static_cast<signed char>(ca) - static_cast<signed char>(cb);
        }
    }
    return 0;
}

char Same(char c)
{
    return c;
}

} // namespace

int StrLength(const char* s)
{
    return s != nullptr ? static_cast<int>(std::strlen(s)) : 0;
}

int StrCopy(char* dest, const char* src)
{
    if (dest == nullptr || src == nullptr) {
        return 0;
    }
    const std::size_t length = std::strlen(src);
    // The extra byte is the NUL, so dest needs length + 1 bytes; memmove lets the two ranges
    // overlap.
    std::memmove(dest, src, length + 1);
    return static_cast<int>(length);
}

int StrCompare(const char* a, const char* b)
{
    // The largest size_t serves as no limit.
    return CompareBytes(a, b, static_cast<std::size_t>(-1), Same);
}

int StrCompareN(const char* a, const char* b, std::size_t n)
{
    return CompareBytes(a, b, n, Same);
}

int StrCompareNoCase(const char* a, const char* b)
{
    return CompareBytes(a, b, static_cast<std::size_t>(-1), UpperAscii);
}

const char* StrFindChar(const char* s, char c)
{
    // strchr would find the terminator when asked for NUL.
    if (s == nullptr || c == '\0') {
        return nullptr;
    }
    return std::strchr(s, c);
}

const char* StrFindString(const char* s, const char* needle)
{
    if (s == nullptr) {
        return nullptr;
    }
    return std::strstr(s, OrEmpty(needle));
}
