#pragma once
// The frames of the Sony RC-S380 on its USB bulk endpoints. A command goes out as a data frame
//   00 00 FF FF FF  LEN (2 bytes, little-endian)  LCS  DATA  DCS  00
// where LCS makes the two length bytes sum to 0 and DCS makes DATA sum to 0 (mod 256). The reader
// first answers an ACK frame (00 00 FF 00 FF 00), then a data frame of the same form. Writing a
// bare ACK to the reader aborts whatever it was doing.

#include <cstdint>
#include <vector>

using Rcs380Bytes = std::vector<std::uint8_t>;

// The ACK frame, the same in both directions.
[[nodiscard]] const Rcs380Bytes& Rcs380AckFrame();

// The data frame that carries DATA (at most 65535 bytes) to the reader.
[[nodiscard]] Rcs380Bytes EncodeRcs380Frame(const Rcs380Bytes& data);

enum class Rcs380FrameKind {
    Ack,
    Data,
    // Anything else: the reader's error frame (00 00 FF 01 FF 7F 81 00), a checksum that does not
    // add up, a frame cut short or with bytes beyond its end. The command it answers has failed.
    Invalid,
};

struct Rcs380Frame {
    Rcs380FrameKind kind = Rcs380FrameKind::Invalid;
    Rcs380Bytes data;  // a data frame's DATA
};

// What one bulk IN transfer holds.
[[nodiscard]] Rcs380Frame ParseRcs380Frame(const Rcs380Bytes& bytes);
