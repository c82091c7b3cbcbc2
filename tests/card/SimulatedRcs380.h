#pragma once
// A simulated Sony RC-S380 behind the USB transport seam, for the tests and benchmarks (never part
// of the program). It takes the host's frames as the reader does: an ACK aborts, a data frame
// D6 <code> ... is answered with an ACK and D7 <code+1> <result>, anything else with the error
// frame. The card on it is the result InCommRF gives (a SENSF_RES, or the receive time-out of an
// empty reader); until the RF is on, InCommRF answers "RF off".
//
// A test may unplug it, plug it in again, refuse the next opens (another program holds it, no
// permission) and spoil the answers to the next commands. It keeps every frame the host wrote.
// All of it is safe to call from the test while the backend's thread talks to it.

#include "card/Rcs380Frame.h"
#include "card/Rcs380Transport.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CSimulatedRcs380 {
public:
    enum class Fault {
        BadChecksum,       // the answer's DCS is off by one
        ErrorFrame,        // the error frame instead of the ACK
        Silence,           // no ACK and no answer
        UnplugAfterWrite,  // unplugged right after the command was written
    };

    // Plugged in, with no card.
    CSimulatedRcs380();

    // A FeliCa card with this IDm (and a fixed PMm and system code 12FC) answers SENSF_REQ.
    void LayCard(const std::array<std::uint8_t, 8>& idm);
    // The reader answers SENSF_REQ with the receive time-out.
    void RemoveCard();
    // InCommRF answers D7 05 followed by these bytes.
    void SetSensfAnswer(const Rcs380Bytes& result);

    void Unplug();
    void Plug();
    // What the next opens answer instead of Ok (Ok again to accept them).
    void RefuseOpens(Rcs380OpenResult result);
    // Spoils the answer to each of the next commands, one fault per command in this order.
    void InjectFaults(std::initializer_list<Fault> faults);

    // Every frame the host wrote since the last call, in order; cleared by the call.
    [[nodiscard]] std::vector<Rcs380Bytes> TakeWrites();
    [[nodiscard]] int Opens();
    [[nodiscard]] bool RfOn();
    [[nodiscard]] bool Claimed();

    // The transport the backend talks through; this device must outlive it.
    [[nodiscard]] std::unique_ptr<IRcs380Transport> Connect();

private:
    class CTransport;

    Rcs380OpenResult Open();
    void Close();
    Rcs380Io Write(const Rcs380Bytes& bytes);
    Rcs380Io Read(Rcs380Bytes& bytes);
    void WaitForPlug(std::chrono::milliseconds limit);
    void SetStopping(bool stopping);
    // Unplugged: what the reader was doing is lost with it (under the lock).
    void LoseDevice();
    // The answer frames to one command (under the lock).
    std::deque<Rcs380Bytes> Answer(const Rcs380Bytes& data);

    std::mutex m_mutex;
    std::condition_variable m_plugged;
    bool m_present = true;
    int m_plugEvents = 0;
    bool m_stopping = false;
    bool m_claimed = false;
    bool m_rfOn = false;
    int m_opens = 0;
    Rcs380OpenResult m_refusal = Rcs380OpenResult::Ok;
    Rcs380Bytes m_sensfAnswer;
    std::deque<Fault> m_faults;
    std::deque<Rcs380Bytes> m_pending;  // frames the host has yet to read
    std::vector<Rcs380Bytes> m_writes;
};
