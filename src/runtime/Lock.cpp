/*
 * Forwards to a recursive mutex: one Unlock per Lock, same thread.
 */
#include "runtime/Lock.h"

void CLock::Lock()
{
    m_section.lock();
}

void CLock::Unlock()
{
    m_section.unlock();
}
