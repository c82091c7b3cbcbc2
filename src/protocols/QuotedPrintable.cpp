// Quoted-printable decoding in one pass; the result is never longer than the input.

#include "protocols/QuotedPrintable.h"

#include <string>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The end of a soft line break ("=", optional spaces and tabs, then CR LF or LF) that starts at the
// "=" at `at`, on its last byte; -1 when no soft line break starts there. Trailing white space is
// padding that a transport may add (RFC 2045), so it does not turn the break into a hard one.
int SoftBreakEnd(const char* in, int length, int at)
{
    int next = at + 1;
    while (next < length && IsBlank(in[next])) {
        ++next;
    }
    if (next + 1 < length && in[next] == '\r' && in[next + 1] == '\n') {
        return next + 1;
    }
    return next < length && in[next] == '\n' ? next : -1;
}

} // namespace

CStr QpDecode(const CStr& text)
{
    const char* in = text.GetText();
    const int length = text.GetLength();
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        if (const int end = SoftBreakEnd(in, length, i); end >= 0) {
            i = end;
            continue;
        }
        if (i + 2 >= length) {
            continue;
        }
        const char byte = static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
        if (byte != '\0') {
            out += byte;
        }
        i += 2;
    }
    return CStr(out.data(), static_cast<int>(out.size()));
}
