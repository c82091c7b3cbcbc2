#pragma once
// The PC/SC backend (pcsc-lite with CCID readers such as the Sony RC-S300 or ACS ACR122U).
//
// pcscd already polls the reader, so one PC/SC context on a thread of its own waits in
// SCardGetStatusChange without a time limit on every reader and on the PnP pseudo-reader (a reader
// plugged in or out). When a card is laid it connects shared, sends GET DATA FF CA 00 00 00 for the
// IDm, disconnects leaving the card, and publishes the reading; a reading that differs from the
// last one is announced through NotifyChange. Poll only copies what was published last, under a
// mutex, so it never waits for the reader.
//
// When the service goes away (Debian's pcscd is socket-activated and may be restarted) or the last
// reader is unplugged, readings are errors; the thread makes a new context every second until the
// service answers again, so readings recover without restarting the program. The thread is named
// "memora-card" (top -H, /proc/<pid>/task/*/comm).

#include "card/CardBackend.h"

#include <memory>

class CPcscCardBackend : public ICardBackend {
public:
    CPcscCardBackend();
    ~CPcscCardBackend() override;
    CPcscCardBackend(const CPcscCardBackend&) = delete;
    CPcscCardBackend& operator=(const CPcscCardBackend&) = delete;

    // NotFound: no PC/SC service; InitFailed: the service refused a context; OpenFailed: no reader.
    // On Ok the reader thread runs until Close.
    CardOpenResult Open() override;
    CardPoll Poll() override;
    // Stops the reader thread (waking its wait) and releases the context; true, also when not open.
    bool Close() override;

private:
    class CWatcher;
    std::unique_ptr<CWatcher> m_watcher;
};
