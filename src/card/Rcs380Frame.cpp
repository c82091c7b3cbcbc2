/*
 * Builds and checks the reader's frames as plain byte vectors, with no I/O and no state.
 * EncodeRcs380Frame wraps DATA for a bulk OUT transfer; ParseRcs380Frame takes one whole transfer
 * and tells the ACK, a data frame or neither. Both sides share Checksum and the start bytes, so
 * what one writes the other accepts.
 */
#include "card/Rcs380Frame.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr std::uint8_t kDataStart[] = {0x00, 0x00, 0xFF, 0xFF, 0xFF};
// Start, two length bytes and LCS before DATA; DCS and the closing 00 after it.
constexpr std::size_t kHeaderSize = sizeof(kDataStart) + 3;
constexpr std::size_t kTrailerSize = 2;

// The byte that makes the sum of the given bytes and itself 0 mod 256.
std::uint8_t Checksum(Rcs380Bytes::const_iterator first, Rcs380Bytes::const_iterator last)
{
    // The cast turns 0x100 into 0 when the sum is already 0 mod 256. Length bytes 02 00 sum to 2
    // and give FE.
    return static_cast<std::uint8_t>(0x100 - std::accumulate(first, last, 0u) % 0x100);
}

}  // namespace

const Rcs380Bytes& Rcs380AckFrame()
{
    static const Rcs380Bytes kAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    return kAck;
}

Rcs380Bytes EncodeRcs380Frame(const Rcs380Bytes& data)
{
    Rcs380Bytes frame(std::begin(kDataStart), std::end(kDataStart));
    frame.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    // Covers just the two length bytes pushed above, so it has to follow them directly.
    frame.push_back(Checksum(frame.end() - 2, frame.end()));
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(Checksum(data.begin(), data.end()));
    frame.push_back(0x00);
    return frame;
}

Rcs380Frame ParseRcs380Frame(const Rcs380Bytes& bytes)
{
    Rcs380Frame frame;
    if (bytes == Rcs380AckFrame()) {
        frame.kind = Rcs380FrameKind::Ack;
        return frame;
    }
    // At least 10 bytes (8 + 2) must be there before the header is indexed.
    if (bytes.size() < kHeaderSize + kTrailerSize || !std::equal(std::begin(kDataStart), std::end(kDataStart), bytes.begin())) {
        return frame;
    }
    const auto length = static_cast<std::size_t>(bytes[5] | bytes[6] << 8);
    const auto dataBegin = bytes.begin() + kHeaderSize;
    // The exact size match also guarantees that the two trailer bytes read through dataEnd exist.
    if (Checksum(bytes.begin() + 5, bytes.begin() + 7) != bytes[7] || bytes.size() != kHeaderSize + length + kTrailerSize) {
        return frame;
    }
    const auto dataEnd = dataBegin + static_cast<std::ptrdiff_t>(length);
    if (Checksum(dataBegin, dataEnd) != dataEnd[0] || dataEnd[1] != 0x00) {
        return frame;
    }
    frame.kind = Rcs380FrameKind::Data;
    frame.data.assign(dataBegin, dataEnd);
    return frame;
}
