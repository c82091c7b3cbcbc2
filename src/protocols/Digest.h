#pragma once
// MD5 (RFC 1321) for the POP3 APOP digest and HMAC-MD5 (RFC 2104) for SMTP AUTH CRAM-MD5.
// Every function writes into a caller's buffer and always succeeds (returns true).

constexpr int kMd5DigestSize = 16;
// DigestToHex writes 32 hexadecimal digits and a NUL.
constexpr int kDigestHexSize = 2 * kMd5DigestSize + 1;

// MD5 of `length` bytes (a length below 1 hashes nothing) into a 16-byte digest.
bool Md5(const void* bytes, int length, unsigned char* digest);
// MD5 of a NUL-terminated text (null counts as the empty text).
bool Md5String(const char* text, unsigned char* digest);

// HMAC-MD5 with a 64-byte block: a key longer than 64 bytes is replaced by its MD5 digest.
bool HmacMd5(const void* text, int textLength, const void* key, int keyLength, unsigned char* digest);
bool HmacMd5String(const char* text, const char* key, unsigned char* digest);

// The digest as 32 lower-case hexadecimal digits followed by a NUL; out holds kDigestHexSize bytes.
bool DigestToHex(const unsigned char* digest, char* out);
