#pragma once
// CMailWorkers: what an idle window holds to handle mail - its worker window and the three workers
// (read notices, new-message notices, the mailbox poll), made in that order and destroyed in the
// reverse order. Its destructor closes the window before the workers are stopped, so that a pass
// still running gets -1 (not run) for its requests at once and ends after the row or message at hand, instead
// of waiting for a window thread that waits for it.
//
// Several boards may share one server store: only the mail owner runs the passes. The window's
// kept connection takes the owner lock (a lock of its server session) at an activation, and its
// requests run only while that session holds it (CKeptStoreConnection::RunOnlyAsMailOwner), so a
// board whose connection was made again does nothing until it holds the lock again. A board that
// does not get it tries again at each later activation; the owner gives the lock back when it
// ends, and it goes with the owner's session when its connection drops. A store file serves one
// PC and is always owned.
//
// Construct, use and destroy it on the window's thread (the thread with the Qt event loop).

#include "mail/DeliveryOptions.h"
#include "mail/EventLoopWindow.h"
#include "mail/MailReceiver.h"
#include "mail/Notices.h"
#include "store/StoreRequests.h"

#include <memory>

class CMailWorkers {
public:
    // The store requests run at `location`; progress goes to the view (may be null).
    explicit CMailWorkers(const StoreLocation& location, IProgressView* view = nullptr);
    ~CMailWorkers();
    CMailWorkers(const CMailWorkers&) = delete;
    CMailWorkers& operator=(const CMailWorkers&) = delete;

    // At every idle tick of the owner: the first call that finds this board the mail owner starts
    // the three workers, later ones change nothing.
    void Activate();
    // True once the workers run (this board took the mail owner lock at an activation).
    bool IsActive() const { return m_activated; }
    // When the owner's window goes: no further passes (final; the threads stay until destruction).
    void Deactivate();
    // Before the first Activate.
    void SetDeliveryOptions(const DeliveryOptions& options);

    CEventLoopWindow& Window() { return *m_window; }
    CReadNotifier& ReadNotifier() { return m_readNotifier; }
    CNewMessageNotifier& NewMessageNotifier() { return m_newMessageNotifier; }
    CMailReceiver& Receiver() { return m_receiver; }

private:
    std::shared_ptr<CKeptStoreConnection> m_connection;  // the window's, on the window's thread
    std::shared_ptr<CEventLoopWindow> m_window;
    CReadNotifier m_readNotifier;
    CNewMessageNotifier m_newMessageNotifier;
    CMailReceiver m_receiver;
    bool m_activated = false;
};
