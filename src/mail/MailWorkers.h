#pragma once
// CMailWorkers: what an idle window holds to handle mail - its worker window and the three workers
// (read notices, new-message notices, the mailbox poll), made in that order and destroyed in the
// reverse order. Its destructor closes the window before the workers are stopped, so that a pass
// still running gets -1 (not run) for its requests at once and ends after the row or message at hand, instead
// of waiting for a window thread that waits for it.
//
// Construct, use and destroy it on the window's thread (the thread with the Qt event loop).

#include "mail/DeliveryOptions.h"
#include "mail/EventLoopWindow.h"
#include "mail/MailReceiver.h"
#include "mail/Notices.h"

#include <memory>

class CMailWorkers {
public:
    // The store requests run at `location`; progress goes to the view (may be null).
    explicit CMailWorkers(const StoreLocation& location, IProgressView* view = nullptr);
    ~CMailWorkers();
    CMailWorkers(const CMailWorkers&) = delete;
    CMailWorkers& operator=(const CMailWorkers&) = delete;

    // At every idle tick of the owner: the first call starts the three workers, later ones change
    // nothing.
    void Activate();
    // When the owner's window goes: no further passes (final; the threads stay until destruction).
    void Deactivate();
    // Before the first Activate.
    void SetDeliveryOptions(const DeliveryOptions& options);

    CEventLoopWindow& Window() { return *m_window; }
    CReadNotifier& ReadNotifier() { return m_readNotifier; }
    CNewMessageNotifier& NewMessageNotifier() { return m_newMessageNotifier; }
    CMailReceiver& Receiver() { return m_receiver; }

private:
    std::shared_ptr<CEventLoopWindow> m_window;
    CReadNotifier m_readNotifier;
    CNewMessageNotifier m_newMessageNotifier;
    CMailReceiver m_receiver;
    bool m_activated = false;
};
