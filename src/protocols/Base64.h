#pragma once
// Base64 with the standard alphabet (RFC 2045), for header words, SMTP authentication strings and
// received bodies. Knows nothing of messages.
//
// Departures from the standard, on purpose: the encoder never breaks lines; the decoder skips every
// character outside the alphabet and "=" and reads an "=" inside the data as the value 0.

// Size a caller's zero-filled buffer for Base64Encode must have: the characters plus a NUL.
constexpr int Base64EncodedSize(int length) { return length > 0 ? 4 * ((length + 2) / 3) + 1 : 1; }

// Writes the Base64 text of `length` bytes to out and returns the number of characters written;
// no NUL is written. A null input or a length below 1 writes nothing.
int Base64Encode(char* out, const void* in, int length);

// Decodes Base64 text to out and returns the number of bytes written; no NUL is written. length
// counts the characters of in; 0 means the whole NUL-terminated text. out needs room for at least
// the input length. A final group of two or three characters gives one or two bytes; a lone
// character gives none.
int Base64Decode(void* out, const char* in, int length);
