#pragma once
// Converters between the Japanese encodings of mail: Shift_JIS (code page 932, the system's own
// text), ISO-2022-JP (RFC 1468, what mail carries) and EUC-JP, and a guess of an unlabelled text's
// encoding. Two-byte codes are converted by the JIS X 0208 row/cell arithmetic, without tables,
// so the NEC row-13 characters (①, ㈱ ...) come through in both directions.
//
// None of the converters reports an error: bytes that do not fit are copied or converted by the
// arithmetic. The result is a CStr, so it ends at the first NUL the arithmetic may produce.

#include "runtime/Str.h"

// What DetectCode found.
enum class TextCode : int {
    Undecided = 0,  // bytes above 0x7F, nothing conclusive
    ShiftJis = 1,   // also plain ASCII and the empty text
    Iso2022Jp = 2,
    EucJp = 3,
    TwoByteNul = 4, // a NUL at an even offset: a two-byte-per-character form
};

// Shift_JIS to ISO-2022-JP. A text that begins with ESC is taken to be ISO-2022-JP already and
// returned unchanged. Otherwise no byte above 0x7E is written: IBM extension characters (lead
// bytes 0xFA-0xFC) become their NEC-selected duplicates, half-width katakana become full-width
// ones, and characters with no 7-bit JIS form (the user-defined area, bytes that are no character,
// DEL) become "〓".
CStr ToJis(const char* bytes, int length);
inline CStr ToJis(const CStr& text) { return ToJis(text.GetText(), text.GetLength()); }

// ISO-2022-JP to Shift_JIS.
CStr JisToSjis(const char* bytes, int length);
inline CStr JisToSjis(const CStr& text) { return JisToSjis(text.GetText(), text.GetLength()); }

// EUC-JP to Shift_JIS.
CStr EucToSjis(const char* bytes, int length);
inline CStr EucToSjis(const CStr& text) { return EucToSjis(text.GetText(), text.GetLength()); }

TextCode DetectCode(const char* bytes, int length);
