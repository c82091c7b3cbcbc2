// Any bytes through the Japanese converters and the detector. ToJis never writes a byte above
// 0x7E (unless the text already starts with ESC), and its ISO-2022-JP reads back to a text no
// longer than twice the input.

#include "protocols/Charset.h"
#include "protocols/JapaneseCodes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    (void)JisToSjis(bytes, length);
    (void)EucToSjis(bytes, length);
    (void)Utf8ToSjis(bytes, length);
    const TextCode code = DetectCode(bytes, length);
    if (static_cast<int>(code) < 0 || static_cast<int>(code) > 4) {
        __builtin_trap();
    }

    const CStr jis = ToJis(bytes, length);
    if (size > 0 && data[0] != 0x1B) {
        for (const char* p = jis.GetText(); *p != '\0'; ++p) {
            if (static_cast<unsigned char>(*p) > 0x7E) {
                __builtin_trap();
            }
        }
        if (JisToSjis(jis).GetLength() > 2 * length) {
            __builtin_trap();
        }
    }
    return 0;
}
