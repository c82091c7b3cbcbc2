#pragma once
// CCardWake: lets the reader's own thread wake the screens. When the backend announces a new
// reading, one event posted to the window thread drops ReadCard's stored reading and runs every
// open screen's OnCardChange, so a laid card reaches the screen as soon as the reader knows it
// rather than at the next 200 ms tick. Announcements that come while the event waits ride on it. A
// backend that announces nothing leaves the screens to their timers.
//
// Construct and destroy it on the window thread. It attaches itself to the reader at construction
// and detaches at destruction, after which nothing of it runs; destroy it before the reader.

#include <memory>
#include <mutex>

class CFeliCaReader;
class QObject;

class CCardWake {
public:
    explicit CCardWake(CFeliCaReader& reader);
    ~CCardWake();
    CCardWake(const CCardWake&) = delete;
    CCardWake& operator=(const CCardWake&) = delete;

private:
    class CReceiver;
    // On the reader's thread.
    void Announce();
    // On the window thread.
    void WakeScreens();

    CFeliCaReader& m_reader;
    // Held while an event is posted and before it is handled: orders the two threads in terms that
    // thread checkers see (Qt's own hand-over is invisible to them).
    std::mutex m_postLock;
    bool m_posted = false;  // an event is on its way; under m_postLock
    std::unique_ptr<QObject> m_receiver;  // the window thread's end; deleting it drops a waiting event
};
