// Header values of any bytes through DecodeHeaderWords, and any Shift_JIS text through
// EncodeHeaderWord, whose word must be 7-bit and decode back without growing without bound.

#include "protocols/HeaderWords.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)DecodeHeaderWords(text.c_str());

    const CStr word = EncodeHeaderWord(text.c_str());
    if (text[0] != '\x1B') { // text that starts with ESC is passed on as ISO-2022-JP already
        for (const char* p = word.GetText(); *p != '\0'; ++p) {
            if (static_cast<unsigned char>(*p) > 0x7E) {
                __builtin_trap();
            }
        }
    }
    const CStr back = DecodeHeaderWords(word);
    // Each input byte comes back as at most one two-byte character.
    if (back.GetLength() > 2 * static_cast<int>(size) + 2) {
        __builtin_trap();
    }
    return 0;
}
