// Base64 against OpenSSL, and the lenient decoding received mail needs.

#include "protocols/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Base64EncodedSize must leave room for the terminating NUL, which is checked here but not counted
// in n.
std::string Encode(const std::string& bytes)
{
    std::vector<char> out(Base64EncodedSize(static_cast<int>(bytes.size())), '\0');
    const int n = Base64Encode(out.data(), bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

std::string Decode(const std::string& text)
{
    // Exactly the input length, so that ASan sees any write past what the caller must provide.
    std::vector<char> out(text.size() + (text.empty() ? 1 : 0), '\0');
    // For empty text the length passed is 0, which tells the decoder to read up to the NUL.
    // c_str() supplies that NUL, so the result is still empty.
    const int n = Base64Decode(out.data(), text.c_str(), static_cast<int>(text.size()));
    return std::string(out.data(), n);
}

// EVP_EncodeBlock also appends a NUL that its result does not count, so the same buffer size fits.
std::string OpenSslEncode(const std::string& bytes)
{
    std::vector<unsigned char> out(Base64EncodedSize(static_cast<int>(bytes.size())));
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

} // namespace

TEST(Base64, EncodesLikeOpenSsl)
{
    // The fixed seed repeats the same bytes in every run. Sizes 0 to 200 cover all three
    // remainders modulo 3, and so every form of padding.
    std::mt19937 rng(2045);
    for (int size = 0; size <= 200; ++size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng() & 0xFF);
        }
        const std::string text = Encode(bytes);
        EXPECT_EQ(text, OpenSslEncode(bytes)) << "size " << size;
        EXPECT_EQ(Decode(text), bytes) << "size " << size;
    }
}

TEST(Base64, KnownTexts)
{
    EXPECT_EQ(Encode("abc"), "YWJj");
    EXPECT_EQ(Encode("a"), "YQ==");
    EXPECT_EQ(Encode("ab"), "YWI=");
    EXPECT_EQ(Encode(""), "");
    // No line breaks however long.
    EXPECT_EQ(Encode(std::string(300, 'x')).find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, DecodeCases)
{
    // Padding shortens the result only at the end: "YQ==" before more data yields 'a' and two zero
    // bytes, which is why that expectation needs an explicit length of 6. A lone final character
    // carries just 6 bits, too few for a byte, and is dropped.
    const struct {
        const char* name;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"whole groups", "YWJj", "abc"},
        {"two bytes", "YWI=", "ab"},
        {"one byte", "YQ==", "a"},
        {"line breaks and spaces skipped", "YW\r\nJ j\tZG Vm", "abcdef"},
        {"unknown characters skipped", "Y*W!J-j", "abc"},
        {"pad inside data counts as zero", "YQ==YWJj", std::string("a\0\0abc", 6)},
        {"short final group of three", "YWJjYWI", "abcab"},
        {"short final group of two", "YWJjYQ", "abca"},
        {"lone final character", "YWJjY", "abc"},
        {"nothing kept", "\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.text), c.bytes) << c.name;
    }
}

TEST(Base64, DecodeOfLinesOf76Characters)
{
    // The 500 bytes encode to 668 characters, giving eight lines of 76 and one of 60. As 7 is odd,
    // i * 7 runs through every byte value in the first 256 steps.
    std::string bytes;
    for (int i = 0; i < 500; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    const std::string flat = Encode(bytes);
    std::string broken;
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        broken += flat.substr(i, 76) + "\r\n";
    }
    EXPECT_EQ(Decode(broken), bytes);
}

TEST(Base64, LengthZeroMeansNulTerminated)
{
    char out[16] = {};
    EXPECT_EQ(Base64Decode(out, "YWJjZA==", 0), 4);
    EXPECT_STREQ(out, "abcd");
    // An explicit length of 4 stops after "YWJj" and gives the 3 bytes "abc", although more text
    // follows. With length 0 the same text was read to its NUL and gave 4.
    EXPECT_EQ(Base64Decode(out, "YWJjZA==", 4), 3);
    EXPECT_EQ(Base64Decode(out, nullptr, 0), 0);
}
