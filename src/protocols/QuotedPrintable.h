#pragma once
// Quoted-printable decoding (RFC 2045) for received bodies and "Q" header words.
//
// Departures from the standard, on purpose: a character after "=" that is no hexadecimal digit
// counts as 0, and a decoded byte of 0 is dropped - which is how a soft line break ("=" CR LF)
// disappears. Underscores are left alone; the header-word decoder deals with them itself.

#include "runtime/Str.h"

// The decoded text. An "=" with fewer than two characters behind it is dropped (a soft line
// break cut short by the end of the text); the characters behind it are kept.
CStr QpDecode(const CStr& text);
