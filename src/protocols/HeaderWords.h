#pragma once
// RFC 2047 encoded-words in header values: the one form the system writes, and the forms phones
// and mail programs send.

#include "runtime/Str.h"

// The Shift_JIS value as one "=?ISO-2022-JP?B?...?=" word, however long; never split or folded.
CStr EncodeHeaderWord(const CStr& text);

// A received header value as Shift_JIS text. The value is unfolded (a CR LF before a space or tab
// goes). Encoded-words are decoded - B as Base64, Q as quoted-printable with "_" as a space - and
// converted from their charset (ISO-2022-JP, EUC-JP, UTF-8; Shift_JIS and unknown charsets keep
// their bytes). Text outside the words is kept; only white space between two adjacent words is
// dropped, and adjacent words of one charset are joined before conversion, so a character split
// over two words survives. Something that only looks like the start of a word ("=?" without
// charset, encoding and closing "?=") is kept as ordinary text.
CStr DecodeHeaderWords(const CStr& text);
