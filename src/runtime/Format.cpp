// The runtime's own printf-style formatter. It differs from printf on purpose: a width given as
// digits pads with spaces, but a width taken from "*" pads only when "0" or " " was given, so
// "%*s" never pads; a precision applies to "s" only and never reads past its byte count.

#include "runtime/Format.h"

#include "runtime/ByteBuffer.h"

#include <cstring>

namespace {

struct Conversion {
    char pad = '\0';       // '\0' = no padding, else '0' or ' '
    bool plus = false;
    bool left = false;
    int width = 0;
    int precision = -1;    // -1 = none
};

class Writer {
public:
    void Put(const char* bytes, int count) { m_out.Append(bytes, count); }
    void Put(char c) { m_out.Append(&c, 1); }
    void Repeat(char c, int count)
    {
        for (int i = 0; i < count; ++i) {
            Put(c);
        }
    }
    CStr Text() const { return CStr(reinterpret_cast<const char*>(m_out.GetData()), m_out.GetLength()); }

private:
    CByteBuffer m_out;
};

// Writes sign + body padded to the conversion's width. Zeros go between the sign and the body;
// spaces go in front of the sign, or behind everything with "-".
void PutPadded(Writer& out, const Conversion& conversion, const char* sign, const char* body, int bodyLength)
{
    const int signLength = static_cast<int>(std::strlen(sign));
    const int fill = (conversion.pad != '\0' && conversion.width > signLength + bodyLength) ? conversion.width - signLength - bodyLength : 0;
    const bool behind = conversion.left && conversion.pad == ' ';
    if (conversion.pad == ' ' && !behind) {
        out.Repeat(' ', fill);
    }
    out.Put(sign, signLength);
    if (conversion.pad == '0') {
        out.Repeat('0', fill);
    }
    out.Put(body, bodyLength);
    if (behind) {
        out.Repeat(' ', fill);
    }
}

// Digits of value in base 10 or 16, most significant first, into the end of buf; returns the
// first digit.
char* Digits(unsigned int value, unsigned int base, bool upper, char* end)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = digits[value % base];
        value /= base;
    } while (value != 0);
    return p;
}

int ReadNumber(const char*& p)
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 100000000) {  // keeps absurd widths from overflowing
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    return value;
}

// Reads flags, width, precision and one "h"/"l" after a "%"; p is left on the conversion letter.
Conversion ReadConversion(const char*& p, va_list& args)
{
    Conversion conversion;
    for (;; ++p) {
        if (*p == '0' || *p == ' ') {
            conversion.pad = *p;
        } else if (*p == '+') {
            conversion.plus = true;
        } else if (*p == '-') {
            conversion.left = true;
        } else {
            break;
        }
    }
    if (*p == '*') {
        ++p;
        conversion.width = va_arg(args, int);
        if (conversion.width < 0) {
            conversion.left = true;
            conversion.width = -conversion.width;
        }
    } else if (*p >= '0' && *p <= '9') {
        conversion.width = ReadNumber(p);
        if (conversion.pad == '\0' && conversion.width > 0) {
            conversion.pad = ' ';
        }
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            const int precision = va_arg(args, int);
            conversion.precision = precision >= 0 ? precision : -1;
        } else {
            conversion.precision = ReadNumber(p);
        }
    }
    if (*p == 'h' || *p == 'l') {
        ++p;
    }
    return conversion;
}

// Converts one argument for the letter at p; false for a letter this formatter does not know.
bool Convert(Writer& out, char letter, const Conversion& conversion, va_list& args)
{
    constexpr int kDigitsMax = 16;  // 32-bit values in base 10 need 10 digits at most
    char buf[kDigitsMax];
    char* const end = buf + kDigitsMax;
    switch (letter) {
    case 'd': {
        const int value = va_arg(args, int);
        const unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
        const char* sign = value < 0 ? "-" : (conversion.plus ? "+" : "");
        const char* digits = Digits(magnitude, 10, false, end);
        PutPadded(out, conversion, sign, digits, static_cast<int>(end - digits));
        return true;
    }
    case 'u':
    case 'x':
    case 'X': {
        const unsigned int value = va_arg(args, unsigned int);
        const char* digits = Digits(value, letter == 'u' ? 10 : 16, letter == 'X', end);
        PutPadded(out, conversion, "", digits, static_cast<int>(end - digits));
        return true;
    }
    case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        PutPadded(out, conversion, "", &c, 1);
        return true;
    }
    case 's': {
        const char* text = va_arg(args, const char*);
        if (text == nullptr) {
            text = "";
        }
        // With a precision the bytes need not be NUL-terminated: never look past the count.
        const int length = conversion.precision >= 0
            ? static_cast<int>(strnlen(text, static_cast<std::size_t>(conversion.precision)))
            : static_cast<int>(std::strlen(text));
        PutPadded(out, conversion, "", text, length);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

CStr& FormatV(CStr& out, const char* format, va_list args)
{
    if (format == nullptr) {
        out.Empty();
        return out;
    }
    va_list rest;
    va_copy(rest, args);
    Writer writer;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const int count = next != nullptr ? static_cast<int>(next - p) : static_cast<int>(std::strlen(p));
            writer.Put(p, count);
            p += count;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            writer.Put('%');
            ++p;
            continue;
        }
        const Conversion conversion = ReadConversion(p, rest);
        if (*p == '\0') {
            writer.Put(start, static_cast<int>(p - start));
            break;
        }
        if (!Convert(writer, *p, conversion, rest)) {
            // Unknown letters are copied as written, taking no argument.
            writer.Put(start, static_cast<int>(p + 1 - start));
        }
        ++p;
    }
    va_end(rest);
    out = writer.Text();
    return out;
}

CStr& Format(CStr& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(out, format, args);
    va_end(args);
    return out;
}
