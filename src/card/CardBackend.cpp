#include "card/CardBackend.h"

#include <utility>

void ICardBackend::SetChangeListener(ChangeListener listener)
{
    ChangeListener replaced;
    {
        const std::lock_guard lock(m_listenerLock);
        replaced = std::exchange(m_listener, std::move(listener));
    }
    // Destroyed outside the lock: whatever the old listener holds may take locks of its own.
}

void ICardBackend::NotifyChange()
{
    const std::lock_guard lock(m_listenerLock);
    if (m_listener) {
        m_listener();
    }
}
