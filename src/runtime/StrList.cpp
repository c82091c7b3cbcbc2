// CStrList: an array of owned CStr pointers with one spare null slot behind the last element.
// An empty list holds no array at all.

#include "runtime/StrList.h"

#include "runtime/ByteString.h"
#include "runtime/Memory.h"

#include <climits>
#include <cstring>

CStrList::~CStrList()
{
    RemoveAll();
}

int CStrList::GetCount() const
{
    CLockGuard guard(m_lock);
    return static_cast<int>(m_end - m_begin);
}

void CStrList::Add(const char* text)
{
    Insert(new CStr(text));
}

void CStrList::Add(const char* bytes, int count)
{
    Insert(new CStr(bytes, count));
}

void CStrList::Insert(CStr* element)
{
    CLockGuard guard(m_lock);
    const int count = static_cast<int>(m_end - m_begin);
    if (count == m_capacity) {
        const int capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        // capacity + 1 slots: the one behind the last element stays null.
        auto** array = static_cast<CStr**>(AllocZeroed(sizeof(CStr*) * (static_cast<std::size_t>(capacity) + 1)));
        if (count > 0) {
            std::memcpy(array, m_begin, sizeof(CStr*) * static_cast<std::size_t>(count));
        }
        FreeBlock(m_begin);
        m_begin = array;
        m_end = array + count;
        m_capacity = capacity;
    }
    *m_end++ = element;
}

CStr* CStrList::GetAt(int index) const
{
    CLockGuard guard(m_lock);
    if (index < 0 || index >= m_end - m_begin) {
        return nullptr;
    }
    return m_begin[index];
}

int CStrList::IndexOf(const char* text) const
{
    CLockGuard guard(m_lock);
    for (CStr** p = m_begin; p != m_end; ++p) {
        if (StrCompare((*p)->GetText(), text) == 0) {
            return static_cast<int>(p - m_begin);
        }
    }
    return -1;
}

void CStrList::RemoveAt(int index)
{
    CLockGuard guard(m_lock);
    if (index < 0 || index >= m_end - m_begin) {
        return;
    }
    if (m_end - m_begin == 1) {
        RemoveAll();
        return;
    }
    delete m_begin[index];
    // The trailing null slot moves down with the later pointers.
    std::memmove(m_begin + index, m_begin + index + 1, sizeof(CStr*) * static_cast<std::size_t>(m_end - m_begin - index));
    --m_end;
}

void CStrList::RemoveAll()
{
    CLockGuard guard(m_lock);
    for (CStr** p = m_begin; p != m_end; ++p) {
        delete *p;
    }
    FreeBlock(m_begin);
    m_begin = nullptr;
    m_end = nullptr;
    m_capacity = 0;
}
