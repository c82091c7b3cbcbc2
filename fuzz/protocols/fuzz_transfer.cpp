// Base64Decode and QpDecode on any text: they never write past a buffer of the input's length,
// and Base64Decode reads back what Base64Encode wrote.

#include "protocols/Base64.h"
#include "protocols/QuotedPrintable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0; // a length of 0 asks Base64Decode for a NUL-terminated text
    }
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    // Exactly the input length: ASan reports any write beyond what callers must provide.
    std::vector<char> decoded(size);
    if (Base64Decode(decoded.data(), text, length) > length) {
        __builtin_trap();
    }

    std::vector<char> encoded(static_cast<std::size_t>(Base64EncodedSize(length)));
    const int written = Base64Encode(encoded.data(), data, length);
    std::vector<char> back(static_cast<std::size_t>(written) + 1);
    if (Base64Decode(back.data(), encoded.data(), written) != length || std::memcmp(back.data(), data, size) != 0) {
        __builtin_trap();
    }

    const std::string qp(text, size);
    if (QpDecode(qp.c_str()).GetLength() > length) {
        __builtin_trap();
    }
    return 0;
}
