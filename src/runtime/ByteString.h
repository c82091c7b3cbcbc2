#pragma once
// Functions on NUL-terminated byte strings. A null pointer counts as the empty string.

#include <cstddef>

int StrLength(const char* s);
// Copies src with its NUL into dest; returns the bytes copied (NUL excluded). 0 and nothing
// written when either pointer is null.
int StrCopy(char* dest, const char* src);
// Difference of the first differing bytes taken as signed 8-bit values (0x80-0xFF sort below
// ASCII); null against null is 0.
int StrCompare(const char* a, const char* b);
int StrCompareN(const char* a, const char* b, std::size_t n);
// As StrCompare after ASCII a-z became A-Z in both; 0 means equal.
int StrCompareNoCase(const char* a, const char* b);
// First occurrence of the byte c (never the terminating NUL), or null.
const char* StrFindChar(const char* s, char c);
// First occurrence of needle (a null needle counts as empty and is found at s), or null.
const char* StrFindString(const char* s, const char* needle);
