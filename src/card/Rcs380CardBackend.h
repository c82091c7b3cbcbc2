#pragma once
// The Sony RC-S380 backend: the reader spoken to directly over USB (it is no CCID reader, so
// pcscd cannot use it).
//
// Open takes the reader (by its USB ids, from the kernel's port100 driver) and runs its open
// sequence on the caller's thread, so that start-up can say why it failed. Then a thread of its
// own ("memora-card") polls for a FeliCa card about every 120 ms and publishes the IDm of the card
// present, an empty reader, or an error; Poll only copies what was published last.
//
// A reader that is unplugged reads as an error from the poll that noticed it, and is opened again
// as soon as it is plugged in (a hot-plug event, or a try every second). A reader that answers
// nonsense twice in a row is opened again at the next poll. Close switches the RF off and gives
// the device back.

#include "card/CardBackend.h"
#include "card/Rcs380Transport.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CRcs380CardBackend : public ICardBackend {
public:
    explicit CRcs380CardBackend(std::unique_ptr<IRcs380Transport> transport);
    ~CRcs380CardBackend() override;
    CRcs380CardBackend(const CRcs380CardBackend&) = delete;
    CRcs380CardBackend& operator=(const CRcs380CardBackend&) = delete;

    // InitFailed: no USB library; OpenFailed: no reader, or it failed its open sequence;
    // NoAccess: no permission on the device; InUse: another program holds it.
    CardOpenResult Open() override;
    CardPoll Poll() override;
    // Stops the thread; false when the reader did not take the RF off (it is released all the same).
    bool Close() override;

private:
    void Run();
    // Every reading the window thread sees goes through here.
    void Publish(const CardPoll& reading);
    // Waits until the given time or a stop request.
    void WaitUntil(std::chrono::steady_clock::time_point until);
    bool Stopping();

    std::unique_ptr<IRcs380Transport> m_transport;  // the thread's alone while it runs
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    CardPoll m_published;
    bool m_closedCleanly = true;  // written by the thread as it ends, read after it was joined
};
