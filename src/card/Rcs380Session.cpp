#include "card/Rcs380Session.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kCommandPrefix = 0xD6;
constexpr std::uint8_t kAnswerPrefix = 0xD7;

constexpr std::uint8_t kSetCommandType = 0x2A;
constexpr std::uint8_t kGetFirmwareVersion = 0x20;
constexpr std::uint8_t kGetPdDataVersion = 0x22;
constexpr std::uint8_t kSwitchRf = 0x06;
constexpr std::uint8_t kInSetRf = 0x00;
constexpr std::uint8_t kInSetProtocol = 0x02;
constexpr std::uint8_t kInCommRf = 0x04;

// The reader answers at once; InCommRF waits 10 ms for the card before it answers. These limits
// leave room for a busy USB bus, yet a reader that went silent costs at most a few of them.
constexpr auto kWriteLimit = 100ms;
constexpr auto kAckLimit = 100ms;
constexpr auto kAnswerLimit = 100ms;
// Stale input after an abort comes at once; a quiet 10 ms means there is no more. A reader that
// keeps talking is not drained forever.
constexpr auto kDrainLimit = 10ms;
constexpr int kDrainReads = 16;

// InCommRF: wait 10 ms (6E 00 in units of 0.1 ms) for the answer to SENSF_REQ (length 6,
// command 00, any system FFFF, request code 01 asking for the system code, time slot 00).
const Rcs380Bytes kSensfRequest = {0x6E, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0x01, 0x00};

// SENSF_RES: length, response code 01, IDm, PMm [, system code].
constexpr std::size_t kSensfMinLength = 18;
constexpr std::uint8_t kSensfResponseCode = 0x01;
constexpr std::size_t kInCommRfHeader = 5;  // status (4 bytes) and one byte before the frame

struct SetupStep {
    std::uint8_t code;
    Rcs380Bytes parameters;
    bool statusByte;  // the result is one status byte, 00 for done; else a 2-byte version
};

// The open sequence, then 212 kbps FeliCa and the protocol defaults with the initial guard time.
const SetupStep kSetupSteps[] = {
    {kSetCommandType, {0x01}, true},
    {kGetFirmwareVersion, {}, false},
    {kGetPdDataVersion, {}, false},
    {kSwitchRf, {0x00}, true},
    {kInSetRf, {0x01, 0x01, 0x0F, 0x01}, true},
    {kInSetProtocol, {0x00, 0x18, 0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,
                      0x07, 0x08, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x0E, 0x04,
                      0x0F, 0x00, 0x10, 0x00, 0x11, 0x00, 0x12, 0x00, 0x13, 0x06},
     true},
    {kInSetProtocol, {0x00, 0x18}, true},
};

bool StepAnswered(const SetupStep& step, const Rcs380Bytes& result)
{
    return step.statusByte ? result.size() == 1 && result[0] == 0x00 : result.size() == 2;
}

Rcs380Outcome OutcomeOf(Rcs380Io io)
{
    return io == Rcs380Io::Gone ? Rcs380Outcome::Gone : Rcs380Outcome::Failed;
}

}  // namespace

std::optional<std::array<std::uint8_t, 8>> IdmFromSensfAnswer(const Rcs380Bytes& result)
{
    if (result.size() < kInCommRfHeader + kSensfMinLength ||
        !std::all_of(result.begin(), result.begin() + 4, [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    const auto sensf = result.begin() + kInCommRfHeader;
    if (sensf[0] != result.size() - kInCommRfHeader || sensf[1] != kSensfResponseCode) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 8> idm{};
    std::copy_n(sensf + 2, idm.size(), idm.begin());
    return idm;
}

Rcs380Outcome CRcs380Session::Start()
{
    Rcs380Outcome outcome = Abort();
    Rcs380Bytes result;
    for (const SetupStep& step : kSetupSteps) {
        if (outcome != Rcs380Outcome::Ok) {
            break;
        }
        outcome = Command(step.code, step.parameters, result);
        if (outcome == Rcs380Outcome::Ok && !StepAnswered(step, result)) {
            outcome = Rcs380Outcome::Failed;
        }
    }
    return outcome;
}

Rcs380Outcome CRcs380Session::PollFeliCa(CardPoll& reading)
{
    Rcs380Bytes result;
    const Rcs380Outcome outcome = Command(kInCommRf, kSensfRequest, result);
    if (outcome == Rcs380Outcome::Ok) {
        const auto idm = IdmFromSensfAnswer(result);
        reading.state = idm ? CardPollState::Card : CardPollState::NoCard;
        reading.idm = idm.value_or(std::array<std::uint8_t, 8>{});
    }
    return outcome;
}

bool CRcs380Session::Stop()
{
    Rcs380Bytes result;
    const bool rfOff = Command(kSwitchRf, {0x00}, result) == Rcs380Outcome::Ok && result == Rcs380Bytes{0x00};
    return Abort() == Rcs380Outcome::Ok && rfOff;
}

Rcs380Outcome CRcs380Session::Command(std::uint8_t code, const Rcs380Bytes& parameters, Rcs380Bytes& result)
{
    Rcs380Bytes data(2 + parameters.size());
    data[0] = kCommandPrefix;
    data[1] = code;
    std::copy(parameters.begin(), parameters.end(), data.begin() + 2);
    const Rcs380Bytes frame = EncodeRcs380Frame(data);
    Rcs380Outcome outcome = Exchange(frame, code, result);
    if (outcome == Rcs380Outcome::Failed) {
        outcome = Abort();
        if (outcome == Rcs380Outcome::Ok) {
            outcome = Exchange(frame, code, result);
        }
    }
    return outcome;
}

Rcs380Outcome CRcs380Session::Exchange(const Rcs380Bytes& frame, std::uint8_t code, Rcs380Bytes& result)
{
    Rcs380Io io = m_transport.Write(frame, kWriteLimit);
    if (io != Rcs380Io::Done) {
        return OutcomeOf(io);
    }
    Rcs380Bytes in;
    io = m_transport.Read(in, kAckLimit);
    if (io != Rcs380Io::Done || ParseRcs380Frame(in).kind != Rcs380FrameKind::Ack) {
        return OutcomeOf(io);
    }
    io = m_transport.Read(in, kAnswerLimit);
    if (io != Rcs380Io::Done) {
        return OutcomeOf(io);
    }
    const Rcs380Frame answer = ParseRcs380Frame(in);
    const std::uint8_t answerCode = static_cast<std::uint8_t>(code + 1);
    if (answer.kind != Rcs380FrameKind::Data || answer.data.size() < 2 || answer.data[0] != kAnswerPrefix ||
        answer.data[1] != answerCode) {
        return Rcs380Outcome::Failed;
    }
    result.assign(answer.data.begin() + 2, answer.data.end());
    return Rcs380Outcome::Ok;
}

Rcs380Outcome CRcs380Session::Abort()
{
    const Rcs380Io io = m_transport.Write(Rcs380AckFrame(), kWriteLimit);
    if (io != Rcs380Io::Done) {
        return OutcomeOf(io);
    }
    Rcs380Bytes stale;
    for (int read = 0; read < kDrainReads; ++read) {
        switch (m_transport.Read(stale, kDrainLimit)) {
        case Rcs380Io::Done:
            break;
        case Rcs380Io::TimedOut:
            return Rcs380Outcome::Ok;
        case Rcs380Io::Gone:
            return Rcs380Outcome::Gone;
        }
    }
    return Rcs380Outcome::Failed;
}
