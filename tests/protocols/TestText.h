#pragma once
// Helpers for the protocol tests: glibc iconv as the independent reference, and CStr to bytes.

#include "runtime/Str.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <string_view>

// The whole input converted by iconv, or false when iconv refuses any of it.
inline bool IconvConvert(const char* to, const char* from, std::string_view in, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char chunk[4096];
    bool ok = true;
    while (ok && inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        ok = rc != static_cast<std::size_t>(-1) || errno == E2BIG;
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
    }
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft); // back to the initial shift state
    out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
    iconv_close(cd);
    return ok;
}

// UTF-8 test text as code page 932 bytes (the system's text); empty when iconv refuses it.
inline std::string Sjis(std::string_view utf8)
{
    std::string out;
    return IconvConvert("CP932", "UTF-8", utf8, out) ? out : std::string();
}

inline std::string Sjis(std::u8string_view utf8)
{
    return Sjis(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Code page 932 bytes as UTF-8 (for readable failure messages and Unicode comparisons).
inline std::string Utf8(std::string_view sjis)
{
    std::string out;
    return IconvConvert("UTF-8", "CP932", sjis, out) ? out : std::string("<not CP932>");
}

inline std::string Bytes(const CStr& text)
{
    return std::string(text.GetText(), static_cast<std::size_t>(text.GetLength()));
}
