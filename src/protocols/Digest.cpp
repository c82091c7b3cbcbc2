// MD5 as written out in RFC 1321 (initialise, update, final) and HMAC-MD5 on top of it.
// The context is wiped after the final step so that no key material stays on the stack.

#include "protocols/Digest.h"

#include <cstdint>
#include <cstring>
#include <string.h> // explicit_bzero

namespace {

constexpr int kBlockSize = 64;

// Running state of one hash: Md5Init, then Md5Update as often as needed, then Md5Final once, which
// zeroes it. A further hash needs Md5Init again.
struct Md5Context {
    std::uint32_t state[4];
    // Also gives the fill level of buffer, bitCount / 8 modulo 64, so no separate position is
    // stored. Md5Init can leave buffer unset because only bytes already written are read.
    std::uint64_t bitCount;
    unsigned char buffer[kBlockSize];
};

// Per-round shift amounts and the sine-derived constants of RFC 1321, in step order.
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must be 1 to 31, since 0 would shift a 32-bit value by 32, which is undefined; kShift stays
// within 4 to 23.
std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one full 64-byte block into state. The words are assembled byte by byte, lowest first, so
// the result depends on neither the host's byte order nor alignment: 01 02 03 04 reads as
// 0x04030201.
void Transform(std::uint32_t state[4], const unsigned char block[kBlockSize])
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8)
             | (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int k;
        // Each group of 16 steps has its own mixing function and its own order of the message
        // words. The multipliers 5, 3 and 7 are odd, so a group uses each of the 16 words exactly
        // once; step 16 takes word 81 % 16 = 1, step 17 word 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            k = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
        }
        // Computed from the old four values before they shift along; assigning b earlier would
        // feed the new value into c.
        const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the previous state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    explicit_bzero(x, sizeof x);
}

void Md5Init(Md5Context& ctx)
{
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.bitCount = 0;
}

void Md5Update(Md5Context& ctx, const unsigned char* bytes, std::size_t length)
{
    // Must be read before bitCount grows. After a first call with 70 bytes, one block has been
    // transformed and 6 bytes wait, so the next call continues at offset 6.
    std::size_t used = static_cast<std::size_t>((ctx.bitCount / 8) % kBlockSize);
    ctx.bitCount += static_cast<std::uint64_t>(length) * 8;
    while (length > 0) {
        const std::size_t take = length < kBlockSize - used ? length : kBlockSize - used;
        std::memcpy(ctx.buffer + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        // A full block is consumed at once, so used is below 64 whenever the loop ends and the
        // next call has room to copy into.
        if (used == kBlockSize) {
            Transform(ctx.state, ctx.buffer);
            used = 0;
        }
    }
}

void Md5Final(Md5Context& ctx, unsigned char* digest)
{
    unsigned char length[8];
    // The count is saved, low byte first, before padding, because the Md5Update calls below
    // increase bitCount too.
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<unsigned char>(ctx.bitCount >> (8 * i));
    }
    // Pad with 0x80 and zeros to 56 bytes modulo 64, then the bit count.
    static const unsigned char kPadding[kBlockSize] = {0x80};
    const std::size_t used = static_cast<std::size_t>((ctx.bitCount / 8) % kBlockSize);
    // At least one byte is added, so the 0x80 marker is present even at 56 used bytes, where the
    // padding is 64, the whole array. With 3 bytes used it adds 53; with 60 it adds 60 and runs
    // into a second block. The 8 length bytes then complete a block, which triggers the last
    // Transform.
    Md5Update(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5Update(ctx, length, sizeof length);
    for (int i = 0; i < 16; ++i) {
        digest[i] = static_cast<unsigned char>(ctx.state[i / 4] >> (8 * (i % 4)));
    }
    explicit_bzero(&ctx, sizeof ctx);
}

// Clamps first, because a negative int converted directly to size_t would become a huge length.
std::size_t ByteCount(int length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5C;

// MD5 over (key block XOR pad repeated) followed by the bytes: one half of HMAC.
void HashPaddedKey(const unsigned char* keyBlock, unsigned char pad, const unsigned char* bytes, std::size_t length,
                   unsigned char* digest)
{
    unsigned char padded[kBlockSize];
    for (int i = 0; i < kBlockSize; ++i) {
        padded[i] = keyBlock[i] ^ pad;
    }
    // The padded key fills exactly one block, so it is transformed before any of the message bytes
    // are read.
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, padded, kBlockSize);
    Md5Update(ctx, bytes, length);
    Md5Final(ctx, digest);
    explicit_bzero(padded, sizeof padded);
}

} // namespace

bool Md5(const void* bytes, int length, unsigned char* digest)
{
    Md5Context ctx;
    Md5Init(ctx);
    // Null input skips only the update; Md5Final still runs and gives the digest of the empty
    // message.
    if (bytes != nullptr) {
        Md5Update(ctx, static_cast<const unsigned char*>(bytes), ByteCount(length));
    }
    Md5Final(ctx, digest);
    return true;
}

bool Md5String(const char* text, unsigned char* digest)
{
    return Md5(text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0, digest);
}

bool HmacMd5(const void* text, int textLength, const void* key, int keyLength, unsigned char* digest)
{
    // The zero fill is part of the result: a shorter key is extended with zeros to 64 bytes, and a
    // hashed key leaves 48 of them behind its 16-byte digest. A key of exactly 64 bytes is copied
    // whole.
    unsigned char block[kBlockSize] = {};
    if (key != nullptr && keyLength > kBlockSize) {
        Md5(key, keyLength, block);
    } else if (key != nullptr && keyLength > 0) {
        std::memcpy(block, key, ByteCount(keyLength));
    }
    unsigned char inner[kMd5DigestSize];
    HashPaddedKey(block, kInnerPad, static_cast<const unsigned char*>(text), text != nullptr ? ByteCount(textLength) : 0,
                  inner);
    // The outer pass hashes the inner digest, not the text, so the inner pass must come first.
    HashPaddedKey(block, kOuterPad, inner, kMd5DigestSize, digest);
    explicit_bzero(block, sizeof block);
    explicit_bzero(inner, sizeof inner);
    return true;
}

bool HmacMd5String(const char* text, const char* key, unsigned char* digest)
{
    // Lengths come from strlen, so a key or text containing a NUL byte needs HmacMd5 with explicit
    // lengths.
    return HmacMd5(text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0, key,
                   key != nullptr ? static_cast<int>(std::strlen(key)) : 0, digest);
}

// Writes the high half of each byte first, so 0xA5 becomes "a5". The buffers must not overlap,
// because out[1] is written before digest[1] is read.
bool DigestToHex(const unsigned char* digest, char* out)
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < kMd5DigestSize; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    out[2 * kMd5DigestSize] = '\0';
    return true;
}
