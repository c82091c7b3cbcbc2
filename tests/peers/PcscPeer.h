#pragma once
// A real PC/SC service for the tests: pcscd with Debian's vpcd virtual reader (package
// vsmartcard-vpcd), and CVirtualCard, a small card of ours that speaks vpcd's protocol.
//
// Debian's pcscd 1.9.9 always binds its compiled-in socket /run/pcscd/pcscd.comm (only the client
// library honours PCSCLITE_CSOCK_NAME). So the first Start moves this whole test process into a
// mount namespace of its own with a tmpfs on /run/pcscd: the private daemon and the process's own
// PC/SC clients meet there, and the machine's pcscd, if any, is untouched. That needs root
// (CAP_SYS_ADMIN), as in CI; threads the process starts afterwards share the namespace.
//
//     CPcscPeer pcscd;
//     ASSERT_TRUE(pcscd.Start()) << pcscd.GetError();
//     CVirtualCard card(FeliCaAtr(), {0x01, 0x2E, 0x45, 0, 0, 0, 0, 0x0A});
//     ASSERT_TRUE(card.Lay(pcscd.SlotPort(0)));   // pcscd sees it at its next poll (~400 ms)
//     ...
//     card.Remove();
//
// vpcd listens on two TCP ports, one per slot (P and P+1), on every address of the machine: a
// test-only reader, never for a real installation. Its "reversed" mode (vpcd connecting out to a
// card) aborts this pcscd, so the card connects to vpcd.

#include "peers/PeerProcess.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CPcscPeer {
public:
    CPcscPeer() = default;
    ~CPcscPeer();
    CPcscPeer(const CPcscPeer&) = delete;
    CPcscPeer& operator=(const CPcscPeer&) = delete;

    // Starts pcscd with vpcd on two free ports and waits until both slots listen and the daemon's
    // socket answers. False (with the reason in GetError) when that fails within a few seconds.
    // After Stop it may be started again (on new ports). Without vpcd the daemon has no reader.
    [[nodiscard]] bool Start(bool withVpcd = true);
    // Ends pcscd (its clients see the service gone).
    void Stop();

    // The port a virtual card connects to for slot 0 or 1.
    int SlotPort(int slot) const { return m_port + slot; }
    const std::string& GetError() const { return m_error; }

private:
    bool Launch(int port);  // port 0: no vpcd

    peers::CPeerProcess m_process;
    std::string m_dir;
    int m_port = 0;
    std::string m_error;
};

// The ATR a PC/SC reader builds for a FeliCa card (storage card, standard byte 0x11).
std::vector<std::uint8_t> FeliCaAtr();
// The ATR of a MIFARE Classic 1K card (standard byte 0x03): no FeliCa card.
std::vector<std::uint8_t> MifareAtr();

enum class GetDataAnswer {
    Idm,    // the IDm and 90 00
    Error,  // 6A 81 (function not supported), as a card that cannot answer now
};

// A virtual card in vpcd's protocol: frames of a 2-byte big-endian length and a payload. From
// vpcd, 00 (power off), 01 (power on) and 02 (reset) get no answer, 04 gets the ATR, anything
// longer is an APDU: GET DATA FF CA 00 00 answers per GetDataAnswer, others 6D 00.
class CVirtualCard {
public:
    CVirtualCard(std::vector<std::uint8_t> atr, std::array<std::uint8_t, 8> idm,
                 GetDataAnswer answer = GetDataAnswer::Idm);
    ~CVirtualCard();
    CVirtualCard(const CVirtualCard&) = delete;
    CVirtualCard& operator=(const CVirtualCard&) = delete;

    // Connects to vpcd's slot port and answers its requests on a thread of its own until Remove.
    [[nodiscard]] bool Lay(int port);
    // Closes the connection: vpcd finds the card gone at its next poll. Safe to call twice.
    void Remove();
    // How many GET DATA commands the card was sent so far.
    int GetDataRequests() const;
    // Waits until pcscd has taken the card in: powered it on and, in a later poll of the same
    // reader thread of pcscd, asked for its ATR again, which it does only after publishing the card
    // to its clients. False when the limit ends first.
    [[nodiscard]] bool WaitUntilPcscdHasCard(std::chrono::milliseconds limit);

private:
    void Serve(int fd);

    std::vector<std::uint8_t> m_atr;
    std::array<std::uint8_t, 8> m_idm;
    GetDataAnswer m_answer;
    int m_fd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_getDataRequests = 0;
    int m_atrRequestsSincePowerOn = -1;  // -1 before the first power on
};
