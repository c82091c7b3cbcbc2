#include "mail/MailWorkers.h"

CMailWorkers::CMailWorkers(const StoreLocation& location, IProgressView* view)
    : m_connection(std::make_shared<CKeptStoreConnection>(location)),
      m_window(std::make_shared<CEventLoopWindow>(
          [connection = m_connection](const char* name, void* const* args) { return connection->Run(name, args); },
          view))
{
    m_connection->RunOnlyAsMailOwner();
}

CMailWorkers::~CMailWorkers()
{
    m_window->Close();
}

void CMailWorkers::Activate()
{
    // Called at every tick of the idle screen: after the first, nothing to do.
    if (m_activated)
        return;
    if (!m_connection->TakeMailOwner())
        return;  // another board owns the mail (or the store did not answer): the next tick tries again
    m_activated = true;
    m_readNotifier.Activate(m_window);
    m_newMessageNotifier.Activate(m_window);
    m_receiver.Activate(m_window);
}

void CMailWorkers::Deactivate()
{
    m_readNotifier.Deactivate();
    m_newMessageNotifier.Deactivate();
    m_receiver.Deactivate();
}

void CMailWorkers::SetDeliveryOptions(const DeliveryOptions& options)
{
    m_readNotifier.SetDeliveryOptions(options);
    m_newMessageNotifier.SetDeliveryOptions(options);
    m_receiver.SetDeliveryOptions(options);
}
