/*
 * Plays the card reader by computing each command's complete answer during the write and queueing
 * its frames, which later reads take off one at a time. The test changes the card, the plug state
 * and the faults, while the host side arrives through the transport from Connect; both work on the
 * same fields under one mutex. The host must open the device before it writes or reads, and again
 * after an unplug, otherwise it gets Gone.
 */
#include "card/SimulatedRcs380.h"

#include <algorithm>
#include <utility>

namespace {

const Rcs380Bytes kErrorFrame = {0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};
// InCommRF status words (little-endian): receive time-out, RF off.
const Rcs380Bytes kReceiveTimeOut = {0x80, 0x00, 0x00, 0x00, 0x00};
const Rcs380Bytes kRfOff = {0x00, 0x04, 0x00, 0x00, 0x00};

}  // namespace

// Forwards each call to the device it refers to. The time limits of Write and Read are dropped
// because those calls never wait for data; only WaitForDevice uses its limit.
class CSimulatedRcs380::CTransport : public IRcs380Transport {
public:
    explicit CTransport(CSimulatedRcs380& device) : m_device(device) {}
    Rcs380OpenResult Open() override { return m_device.Open(); }
    void Close() override { m_device.Close(); }
    Rcs380Io Write(const Rcs380Bytes& bytes, std::chrono::milliseconds) override { return m_device.Write(bytes); }
    Rcs380Io Read(Rcs380Bytes& bytes, std::chrono::milliseconds) override { return m_device.Read(bytes); }
    void WaitForDevice(std::chrono::milliseconds limit) override { m_device.WaitForPlug(limit); }
    void SetStopping(bool stopping) override { m_device.SetStopping(stopping); }

private:
    CSimulatedRcs380& m_device;
};

CSimulatedRcs380::CSimulatedRcs380() : m_sensfAnswer(kReceiveTimeOut) {}

void CSimulatedRcs380::LayCard(const std::array<std::uint8_t, 8>& idm)
{
    // The four zero bytes take the place of the status word. The length 0x14 counts itself: 1
    // length + 1 response code + 8 IDm + 8 PMm + 2 system code = 20.
    Rcs380Bytes answer = {0x00, 0x00, 0x00, 0x00, 0x08, 0x14, 0x01};
    answer.insert(answer.end(), idm.begin(), idm.end());
    answer.insert(answer.end(), {0x0F, 0x0D, 0x23, 0x04, 0x2F, 0x77, 0x83, 0xFF, 0x12, 0xFC});
    SetSensfAnswer(answer);
}

void CSimulatedRcs380::RemoveCard() { SetSensfAnswer(kReceiveTimeOut); }

void CSimulatedRcs380::SetSensfAnswer(const Rcs380Bytes& result)
{
    const std::lock_guard lock(m_mutex);
    m_sensfAnswer = result;
}

void CSimulatedRcs380::Unplug()
{
    const std::lock_guard lock(m_mutex);
    LoseDevice();
}

// The card, the queued faults and the recorded writes survive. After Plug the same card answers
// again, once the host has reopened the device and switched the RF on.
void CSimulatedRcs380::LoseDevice()
{
    m_present = false;
    m_claimed = false;
    m_rfOn = false;
    m_pending.clear();
}

void CSimulatedRcs380::Plug()
{
    {
        const std::lock_guard lock(m_mutex);
        m_present = true;
        // A counter, not m_present, tells the waiter about the plug, so an unplug before it wakes
        // cannot hide the event.
        ++m_plugEvents;
    }
    m_plugged.notify_all();
}

void CSimulatedRcs380::RefuseOpens(Rcs380OpenResult result)
{
    const std::lock_guard lock(m_mutex);
    m_refusal = result;
}

void CSimulatedRcs380::InjectFaults(std::initializer_list<Fault> faults)
{
    const std::lock_guard lock(m_mutex);
    m_faults.insert(m_faults.end(), faults);
}

std::vector<Rcs380Bytes> CSimulatedRcs380::TakeWrites()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_writes, {});
}

int CSimulatedRcs380::Opens()
{
    const std::lock_guard lock(m_mutex);
    return m_opens;
}

bool CSimulatedRcs380::RfOn()
{
    const std::lock_guard lock(m_mutex);
    return m_rfOn;
}

bool CSimulatedRcs380::Claimed()
{
    const std::lock_guard lock(m_mutex);
    return m_claimed;
}

std::unique_ptr<IRcs380Transport> CSimulatedRcs380::Connect() { return std::make_unique<CTransport>(*this); }

Rcs380OpenResult CSimulatedRcs380::Open()
{
    const std::lock_guard lock(m_mutex);
    // Absence is tested first, so an unplugged reader answers NoDevice even while a refusal is
    // set.
    if (!m_present) {
        return Rcs380OpenResult::NoDevice;
    }
    if (m_refusal != Rcs380OpenResult::Ok) {
        return m_refusal;
    }
    m_claimed = true;
    ++m_opens;
    return Rcs380OpenResult::Ok;
}

// Only the claim is given up. The RF state and unread frames stay as they were.
void CSimulatedRcs380::Close()
{
    const std::lock_guard lock(m_mutex);
    m_claimed = false;
}

Rcs380Io CSimulatedRcs380::Write(const Rcs380Bytes& bytes)
{
    const std::lock_guard lock(m_mutex);
    if (!m_present || !m_claimed) {
        return Rcs380Io::Gone;
    }
    m_writes.push_back(bytes);
    // An ACK is recorded like other writes but uses up no fault; neither does a malformed frame
    // below.
    if (bytes == Rcs380AckFrame()) {
        m_pending.clear();
        return Rcs380Io::Done;
    }
    const Rcs380Frame frame = ParseRcs380Frame(bytes);
    if (frame.kind != Rcs380FrameKind::Data || frame.data.size() < 2 || frame.data[0] != 0xD6) {
        m_pending = {kErrorFrame};
        return Rcs380Io::Done;
    }
    // The command takes effect before its fault is applied, so a SwitchRF met with Silence has
    // still switched the field.
    m_pending = Answer(frame.data);
    if (m_faults.empty()) {
        return Rcs380Io::Done;
    }
    const Fault fault = m_faults.front();
    m_faults.pop_front();
    switch (fault) {
    case Fault::BadChecksum:
        // The checksum is the second to last byte, before the closing 0x00. Only the last queued
        // frame is changed, so the ACK ahead of it stays intact.
        m_pending.back().end()[-2] += 1;
        break;
    case Fault::ErrorFrame:
        m_pending = {kErrorFrame};
        break;
    case Fault::Silence:
        m_pending.clear();
        break;
    case Fault::UnplugAfterWrite:
        LoseDevice();
        break;
    }
    return Rcs380Io::Done;
}

std::deque<Rcs380Bytes> CSimulatedRcs380::Answer(const Rcs380Bytes& data)
{
    const std::uint8_t code = data[1];
    Rcs380Bytes result;
    switch (code) {
    case 0x2A:  // SetCommandType
    case 0x02:  // InSetProtocol
        result = {0x00};
        break;
    case 0x20:  // GetFirmwareVersion: 1.11
        result = {0x11, 0x01};
        break;
    case 0x22:  // GetPDDataVersion
        result = {0x00, 0x01};
        break;
    case 0x06:  // SwitchRF
        // A command without a parameter byte switches the field off.
        m_rfOn = data.size() > 2 && data[2] == 0x01;
        result = {0x00};
        break;
    case 0x00:  // InSetRF switches the field on at the bit rate given
        m_rfOn = true;
        result = {0x00};
        break;
    case 0x04:  // InCommRF
        result = m_rfOn ? m_sensfAnswer : kRfOff;
        break;
    default:
        return {kErrorFrame};
    }
    Rcs380Bytes answer(2 + result.size());
    answer[0] = 0xD7;
    answer[1] = static_cast<std::uint8_t>(code + 1);
    std::copy(result.begin(), result.end(), answer.begin() + 2);
    // Two queue entries, so the host needs two reads: first the ACK, then the answer.
    return {Rcs380AckFrame(), EncodeRcs380Frame(answer)};
}

Rcs380Io CSimulatedRcs380::Read(Rcs380Bytes& bytes)
{
    const std::lock_guard lock(m_mutex);
    if (!m_present || !m_claimed) {
        return Rcs380Io::Gone;
    }
    if (m_pending.empty()) {
        return Rcs380Io::TimedOut;
    }
    bytes = m_pending.front();
    m_pending.pop_front();
    return Rcs380Io::Done;
}

void CSimulatedRcs380::WaitForPlug(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Only a plug after this point ends the wait early; one that came before the call does not
    // count.
    const int seen = m_plugEvents;
    m_plugged.wait_for(lock, limit, [&] { return m_stopping || m_plugEvents != seen; });
}

void CSimulatedRcs380::SetStopping(bool stopping)
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = stopping;
    }
    m_plugged.notify_all();
}
