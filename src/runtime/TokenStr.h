#pragma once
// CTokenStr: a CStr with split and take-first operations. Delimiters are matched at character
// boundaries (Shift_JIS rule) except in SplitBytes; empty delimiters are ignored.

#include "runtime/Str.h"
#include "runtime/StrList.h"

#include <initializer_list>

class CTokenStr : public CStr {
public:
    CTokenStr() = default;
    CTokenStr(const CStr& text) : CStr(text) {}              // NOLINT
    CTokenStr(const char* text) : CStr(text) {}              // NOLINT
    CTokenStr(const char* bytes, int count) : CStr(bytes, count) {}

    void Split(CStrList& list, const char* delimiter) const;
    void Split(CStrList& list, std::initializer_list<const char*> delimiters) const;
    void Split(CStrList& list, const CStrList& delimiters) const;
    void SplitBytes(CStrList& list, const char* delimiter, int length) const;
    CStr TakeFirst(const char* delimiter);
    CStr TakeFirst(std::initializer_list<const char*> delimiters);
};
