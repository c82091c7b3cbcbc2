// Base64 encoding and the lenient decoding received mail needs.

#include "protocols/Base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kPad = 64;   // value given to "=" while decoding
constexpr unsigned char kSkip = 0xFF; // any character outside the alphabet and "="

struct DecodeTable {
    unsigned char value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) {
            value[i] = kSkip;
        }
        for (int i = 0; i < 64; ++i) {
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        }
        value[static_cast<unsigned char>('=')] = kPad;
    }
};
constexpr DecodeTable kDecode;

// Writes the bytes of one group of up to four kept characters; `count` of them are present.
// Missing characters and "=" count as padding for the tail rule and as 0 for the bits.
int DecodeGroup(const unsigned char* group, int count, bool last, unsigned char* out)
{
    unsigned int bits = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char v = i < count ? group[i] : kPad;
        bits = (bits << 6) | (v == kPad ? 0u : v);
    }
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
    if (count < 2) {
        return 0;
    }
    if (!last) {
        return 3;
    }
    if (count < 3 || group[2] == kPad) {
        return 1;
    }
    if (count < 4 || group[3] == kPad) {
        return 2;
    }
    return 3;
}

} // namespace

int Base64Encode(char* out, const void* in, int length)
{
    if (out == nullptr || in == nullptr || length < 1) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(in);
    int written = 0;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned int bits = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out[written++] = kAlphabet[(bits >> 18) & 0x3F];
        out[written++] = kAlphabet[(bits >> 12) & 0x3F];
        out[written++] = kAlphabet[(bits >> 6) & 0x3F];
        out[written++] = kAlphabet[bits & 0x3F];
    }
    const int rest = length - i;
    if (rest > 0) {
        const unsigned int bits = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out[written++] = kAlphabet[(bits >> 18) & 0x3F];
        out[written++] = kAlphabet[(bits >> 12) & 0x3F];
        out[written++] = rest == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        out[written++] = '=';
    }
    return written;
}

int Base64Decode(void* out, const char* in, int length)
{
    if (out == nullptr || in == nullptr || length < 0) {
        return 0;
    }
    const std::size_t size = length == 0 ? std::strlen(in) : static_cast<std::size_t>(length);
    auto* bytes = static_cast<unsigned char*>(out);
    unsigned char group[4];
    int count = 0;
    int written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char v = kDecode.value[static_cast<unsigned char>(in[i])];
        if (v == kSkip) {
            continue;
        }
        if (count == 4) {
            written += DecodeGroup(group, 4, false, bytes + written);
            count = 0;
        }
        group[count++] = v;
    }
    if (count > 0) {
        // The tail rule needs room for three bytes; write them to a scratch first so that a short
        // group never writes past the caller's buffer.
        unsigned char tail[3];
        const int n = DecodeGroup(group, count, true, tail);
        std::memcpy(bytes + written, tail, static_cast<std::size_t>(n));
        written += n;
    }
    return written;
}
