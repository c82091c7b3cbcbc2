// MD5 and HMAC-MD5 against the RFC vectors and against OpenSSL on inputs around the block edges.

#include "protocols/Digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

namespace {

// kDigestHexSize has to include the terminating NUL, since out is returned as a C string.
std::string Hex(const unsigned char* digest)
{
    char out[kDigestHexSize];
    EXPECT_TRUE(DigestToHex(digest, out));
    return out;
}

// The length is passed explicitly, so NUL bytes in random input are hashed like all others.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[kMd5DigestSize] = {};
    EXPECT_TRUE(Md5(text.data(), static_cast<int>(text.size()), digest));
    return Hex(digest);
}

// Text comes before key here and in HmacMd5, while OpenSSL's HMAC takes the key first. Swapped
// arguments would still compile.
std::string HmacHex(const std::string& text, const std::string& key)
{
    unsigned char digest[kMd5DigestSize] = {};
    EXPECT_TRUE(HmacMd5(text.data(), static_cast<int>(text.size()), key.data(), static_cast<int>(key.size()), digest));
    return Hex(digest);
}

std::string OpenSslMd5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr), 1);
    // Hex takes no length, so the size is checked here before the digest is handed to it.
    EXPECT_EQ(size, static_cast<unsigned int>(kMd5DigestSize));
    return Hex(digest);
}

std::string OpenSslHmacHex(const std::string& text, const std::string& key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_NE(HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
                   reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &size),
              nullptr);
    return Hex(digest);
}

// The generator is taken by reference and advances with each call, so the order of the calls
// decides which bytes a test gets.
std::string RandomBytes(std::mt19937& rng, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(Md5, Rfc1321Vectors)
{
    // MD5 works on 64-byte blocks and adds at least 9 bytes, a marker and the length. The
    // 62-character text therefore needs a second block for its padding alone, and the 80-character
    // one has data in both.
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        unsigned char digest[kMd5DigestSize] = {};
        EXPECT_TRUE(Md5String(c.text, digest));
        EXPECT_EQ(Hex(digest), c.hex) << c.text;
    }
}

TEST(Md5, MatchesOpenSslAroundBlockEdges)
{
    // Up to 55 bytes fit in one block with their padding, and 56 need two. Sizes 0 to 300 cross
    // that edge and the full-block edge several times, and the last input is exactly 16384 blocks.
    std::mt19937 rng(1321);
    for (std::size_t size = 0; size <= 300; ++size) {
        const std::string bytes = RandomBytes(rng, size);
        EXPECT_EQ(Md5Hex(bytes), OpenSslMd5Hex(bytes)) << "size " << size;
    }
    const std::string large = RandomBytes(rng, 1 << 20);
    EXPECT_EQ(Md5Hex(large), OpenSslMd5Hex(large));
}

TEST(Md5, NullTextIsTheEmptyText)
{
    // The expected digest is the one listed for "" in the vectors above.
    unsigned char digest[kMd5DigestSize] = {};
    EXPECT_TRUE(Md5String(nullptr, digest));
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HmacMd5, Rfc2104AndRfc2202Vectors)
{
    // The 80-byte keys exceed the 64-byte block, so HMAC hashes them first. The others are padded
    // with zeros up to the block size.
    const struct {
        std::string key;
        std::string text;
        const char* hex;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19", 25),
         std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HmacHex(c.text, c.key), c.hex) << c.text;
    }
}

TEST(HmacMd5, MatchesOpenSslForKeyAndTextSizes)
{
    std::mt19937 rng(2104);
    // Keys of 63, 64 and 65 bytes surround the point where a key is hashed instead of padded. HMAC
    // puts a full 64-byte block before the text, so texts of 55 and 56 bytes still straddle the
    // padding edge.
    for (std::size_t keySize : {0, 1, 16, 63, 64, 65, 80, 200}) {
        for (std::size_t textSize : {0, 1, 55, 56, 64, 100, 1000}) {
            const std::string key = RandomBytes(rng, keySize);
            const std::string text = RandomBytes(rng, textSize);
            EXPECT_EQ(HmacHex(text, key), OpenSslHmacHex(text, key)) << keySize << "/" << textSize;
        }
    }
}

TEST(HmacMd5, LongKeyActsAsItsDigest)
{
    const std::string key(80, 'k');
    unsigned char keyDigest[kMd5DigestSize] = {};
    // ASSERT rather than EXPECT, because the digest serves as the key below and a comparison with
    // a failed one would mean nothing. It can contain zero bytes, so the string is built with an
    // explicit length.
    ASSERT_TRUE(Md5(key.data(), static_cast<int>(key.size()), keyDigest));
    EXPECT_EQ(HmacHex("challenge", key), HmacHex("challenge", std::string(reinterpret_cast<char*>(keyDigest), kMd5DigestSize)));
}

TEST(HmacMd5, CramMd5ExampleOfRfc2195)
{
    // In CRAM-MD5 the server's challenge is the text, angle brackets included, and the shared
    // secret is the key.
    unsigned char digest[kMd5DigestSize] = {};
    EXPECT_TRUE(HmacMd5String("<1896.697170952@postoffice.reston.mci.net>", "tanstaaftanstaaf", digest));
    EXPECT_EQ(Hex(digest), "b913a602c7eda7a495b4e6e7334d3890");
}
