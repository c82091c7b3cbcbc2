#pragma once
// The commands of the Sony RC-S380 that read a FeliCa card's IDm, over a transport.
//
// Every command is a data frame D6 <code> <parameters>; the reader answers an ACK, then a data
// frame D7 <code+1> <result>. A missing ACK, an error frame, a frame whose checksums do not add
// up or an answer to another command fail the command; it is tried once more after an ACK (which
// aborts whatever the reader was doing) and stale input is drained. What still fails is for the
// caller to handle by opening the reader again.

#include "card/CardBackend.h"
#include "card/Rcs380Frame.h"
#include "card/Rcs380Transport.h"

#include <array>
#include <optional>

enum class Rcs380Outcome {
    Ok,
    Failed,  // the reader answered nonsense or nothing, twice
    Gone,    // the transport is gone (unplugged)
};

// The IDm in the result of InCommRF (status 4 bytes, one byte, the frame received) that carried a
// SENSF_REQ. A valid SENSF_RES has status 0, a length byte equal to the bytes received, at least
// 18 bytes and the response code 01; anything else (the receive time-out of an empty reader
// included) is no card.
[[nodiscard]] std::optional<std::array<std::uint8_t, 8>> IdmFromSensfAnswer(const Rcs380Bytes& result);

class CRcs380Session {
public:
    explicit CRcs380Session(IRcs380Transport& transport) : m_transport(transport) {}

    // Soft reset, the open sequence (command type, firmware and PD data versions, RF off), then
    // the settings for polling FeliCa at 212 kbps.
    [[nodiscard]] Rcs380Outcome Start();
    // One SENSF_REQ for any system; on Ok the reading is a card with its IDm, or no card.
    [[nodiscard]] Rcs380Outcome PollFeliCa(CardPoll& reading);
    // RF off and a soft reset; false when the reader did not take them.
    bool Stop();

private:
    // One command with its one retry; on Ok, result holds what followed D7 <code+1>.
    Rcs380Outcome Command(std::uint8_t code, const Rcs380Bytes& parameters, Rcs380Bytes& result);
    Rcs380Outcome Exchange(const Rcs380Bytes& frame, std::uint8_t code, Rcs380Bytes& result);
    // Writes an ACK and reads until nothing more comes.
    Rcs380Outcome Abort();

    IRcs380Transport& m_transport;
};
