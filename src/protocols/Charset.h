#pragma once
// The charsets received mail is labelled with, and their conversion to the system's Shift_JIS.

#include "runtime/Str.h"

enum class MailCharset {
    ShiftJis,  // "Shift_JIS", "ShiftJIS", "Shift-JIS", "CP932", "Windows-31J", "x-sjis"
    Iso2022Jp,
    EucJp,
    Utf8,
    Other,     // anything else, and no label at all: bytes are kept as they are
};

// The charset a label names, ignoring ASCII case.
MailCharset CharsetOfLabel(const char* label);

// bytes in the given charset as Shift_JIS; Other and ShiftJis are returned unchanged.
CStr CharsetToSjis(MailCharset charset, const char* bytes, int length);

// UTF-8 to Shift_JIS (code page 932) through glibc iconv. A character with no code page 932 form,
// and a byte that is no part of a valid UTF-8 sequence, becomes "〓"; the rest is kept. A leading
// byte-order mark is dropped.
CStr Utf8ToSjis(const char* bytes, int length);
