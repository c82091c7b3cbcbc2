// The RC-S380's frames and the answer to a FeliCa poll, byte for byte as the reader sends and
// takes them: the data frame and its two checksums, the ACK, the error frame, frames spoilt in
// transit, and which SENSF_RES gives an IDm.

#include "card/Rcs380Frame.h"
#include "card/Rcs380Session.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

TEST(Rcs380FrameTest, EncodesDataWithLengthAndDataChecksums)
{
    EXPECT_EQ(EncodeRcs380Frame({0x31, 0x32}),
              (Rcs380Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFE, 0x31, 0x32, 0x9D, 0x00}));
    // Data that sums to 0 mod 256 has the checksum 00 (not 0x100 cut short).
    EXPECT_EQ(EncodeRcs380Frame({0xD6, 0x2A}),
              (Rcs380Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFE, 0xD6, 0x2A, 0x00, 0x00}));
}

struct ParseCase {
    const char* name;
    Rcs380Bytes bytes;
    Rcs380FrameKind kind;
    Rcs380Bytes data;

    friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }
};

class Rcs380ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Rcs380ParseTest, TellsAckDataAndEverythingElse)
{
    const ParseCase& c = GetParam();
    const Rcs380Frame frame = ParseRcs380Frame(c.bytes);
    EXPECT_EQ(frame.kind, c.kind);
    EXPECT_EQ(frame.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Rcs380ParseTest,
    ::testing::Values(
        ParseCase{"ack", {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}, Rcs380FrameKind::Ack, {}},
        ParseCase{"answer to SetCommandType",
                  {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD7, 0x2B, 0x00, 0xFE, 0x00},
                  Rcs380FrameKind::Data,
                  {0xD7, 0x2B, 0x00}},
        ParseCase{"error frame", {0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00}, Rcs380FrameKind::Invalid, {}},
        ParseCase{"data checksum off",
                  {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD7, 0x2B, 0x00, 0xFF, 0x00},
                  Rcs380FrameKind::Invalid,
                  {}},
        ParseCase{"length checksum off",
                  {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFE, 0xD7, 0x2B, 0x00, 0xFE, 0x00},
                  Rcs380FrameKind::Invalid,
                  {}},
        ParseCase{"cut short", {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD7, 0x2B}, Rcs380FrameKind::Invalid, {}},
        ParseCase{"a byte beyond the end",
                  {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD7, 0x2B, 0x00, 0xFE, 0x00, 0x00},
                  Rcs380FrameKind::Invalid,
                  {}},
        ParseCase{"no closing 00",
                  {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFD, 0xD7, 0x2B, 0x00, 0xFE, 0x01},
                  Rcs380FrameKind::Invalid,
                  {}},
        ParseCase{"ack cut short", {0x00, 0x00, 0xFF, 0x00, 0xFF}, Rcs380FrameKind::Invalid, {}},
        ParseCase{"nothing", {}, Rcs380FrameKind::Invalid, {}}));

using Idm = std::array<std::uint8_t, 8>;

// The IDm of the sample card, 01010701260CCA02.
constexpr Idm kSampleIdm = {0x01, 0x01, 0x07, 0x01, 0x26, 0x0C, 0xCA, 0x02};

// InCommRF's result: status 00000000, one byte, then the SENSF_RES with the given length byte
// and response code (IDm, PMm and system code 12FC of the sample card: 20 bytes received).
Rcs380Bytes SampleAnswer(std::uint8_t length = 0x14, std::uint8_t code = 0x01)
{
    return {0x00, 0x00, 0x00, 0x00, 0x08, length, code, 0x01, 0x01, 0x07, 0x01, 0x26, 0x0C, 0xCA,
            0x02, 0x0F, 0x0D, 0x23, 0x04, 0x2F, 0x77, 0x83, 0xFF, 0x12, 0xFC};
}

struct SensfCase {
    const char* name;
    Rcs380Bytes result;
    std::optional<Idm> idm;

    friend void PrintTo(const SensfCase& c, std::ostream* out) { *out << c.name; }
};

class Rcs380SensfTest : public ::testing::TestWithParam<SensfCase> {};

TEST_P(Rcs380SensfTest, OnlyAValidSensfResGivesAnIdm)
{
    EXPECT_EQ(IdmFromSensfAnswer(GetParam().result), GetParam().idm);
}

Rcs380Bytes WithoutSystemCode()
{
    Rcs380Bytes answer = SampleAnswer(0x12);
    answer.resize(answer.size() - 2);
    return answer;
}

Rcs380Bytes WithStatus(std::uint8_t status)
{
    Rcs380Bytes answer = SampleAnswer();
    answer[0] = status;
    return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Rcs380SensfTest,
    ::testing::Values(SensfCase{"sample card", SampleAnswer(), kSampleIdm},
                      SensfCase{"no system code asked", WithoutSystemCode(), kSampleIdm},
                      SensfCase{"receive time-out", {0x80, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
                      SensfCase{"length 0x11 with 20 bytes", SampleAnswer(0x11), std::nullopt},
                      SensfCase{"length 0x13 with 20 bytes", SampleAnswer(0x13), std::nullopt},
                      SensfCase{"response code 02", SampleAnswer(0x14, 0x02), std::nullopt},
                      SensfCase{"a CRC error before a whole frame", WithStatus(0x04), std::nullopt},
                      SensfCase{"shorter than an IDm and PMm", {0x00, 0x00, 0x00, 0x00, 0x08, 0x02, 0x01}, std::nullopt},
                      SensfCase{"no status", {}, std::nullopt}));

}  // namespace
