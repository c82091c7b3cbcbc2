#pragma once
// CStr: the mail side's text string. Shift_JIS (code page 932) bytes, NUL-terminated.
// Texts under 300 bytes live in a buffer inside the object; longer ones in a heap block of exactly
// length + 1 bytes. Character operations step by the Shift_JIS rule: a byte in 0x81-0x9F or
// 0xE0-0xFC leads a two-byte character; every other byte is one character.

#include <cstddef>

class CStr {
public:
    static constexpr int kInlineSize = 300;
    struct ReserveTag {};

    CStr();
    CStr(const char* text);                  // NOLINT: implicit on purpose, like the byte strings it wraps
    CStr(const char* text, int maxBytes);    // at most maxBytes bytes (stops at a NUL); room for maxBytes + 1
    CStr(ReserveTag, int size);              // empty, with room for size bytes plus NUL
    CStr(const CStr& other);
    CStr(CStr&& other) noexcept;
    virtual ~CStr();

    CStr& operator=(const CStr& other);
    CStr& operator=(CStr&& other) noexcept;
    CStr& operator=(const char* text);

    // Releases a heap block; the string becomes empty (null text pointer).
    void Empty();
    // A writable area for n bytes plus NUL (inline when n < 300, else a new zero-filled heap block
    // of n + 1 bytes). The previous content is discarded.
    char* GetBuffer(int n);

    CStr& operator+=(const char* text);
    CStr& operator+=(const CStr& text);
    CStr& operator+=(char c);
    friend CStr operator+(const CStr& a, const CStr& b);
    friend CStr operator+(const CStr& a, const char* b);
    friend CStr operator+(const char* a, const CStr& b);
    friend CStr operator+(const CStr& a, char b);
    friend CStr operator+(char a, const CStr& b);

    // The text; never null ("" for the empty string).
    const char* GetText() const;
    operator const char*() const { return GetText(); } // NOLINT
    bool IsEmpty() const;
    // True when the content lives in the inline buffer (or the string is empty).
    bool IsInline() const;

    int GetLength() const;         // bytes
    int GetCharLength() const;     // characters
    CStr Left(int count) const;                    // characters
    CStr Right(int count) const;                   // characters
    CStr Mid(int start, int count = 0) const;      // characters; count 0 = to the end
    int Delete(int start, int count);              // characters, in place; returns count
    int Find(const char* needle, int start = 0) const; // character index, or -1
    int FindBytes(const char* needle) const;       // byte offset, or -1 (also for an empty text)
    CStr LeftBytes(int count) const;
    CStr MidBytes(int offset, int count = -1) const; // count -1 = to the end
    CStr Trim(const char* set = " ");              // in place; returns a copy
    void MakeUpper();                              // ASCII only, byte by byte, in place
    CStr MakeLower();                              // ASCII and full-width A-Z, in place; returns a copy

    // True when the byte leads a two-byte Shift_JIS character.
    static bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
    // Bytes taken by the character at p (1 or 2). A lead byte right before the NUL is one
    // character on its own, so stepping never passes the end of the text.
    static int CharBytes(const char* p) { return (IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0') ? 2 : 1; }

protected:
    void Assign(const char* text, int length);     // content of exactly `length` bytes

private:
    int ByteOffsetOfChar(int chars) const;         // offset after `chars` characters (clamped)
    void Append(const char* text, int length);
    // Storage for `length` bytes plus NUL that leaves the current content readable: the inline
    // buffer when length < 300, else a new zero-filled heap block. Adopt makes it the text.
    char* NewArea(int length);
    void Adopt(char* area, int length);

    char* m_text = nullptr;
    char m_inline[kInlineSize];  // read only up to the NUL written with the content
};
