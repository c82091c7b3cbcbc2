#pragma once
// CStrList: a list of owned CStr copies, guarded by its own recursive lock for changes.
// Reads (GetCount, GetAt, IndexOf) take no lock.

#include "runtime/Lock.h"
#include "runtime/Str.h"

class CStrList {
public:
    CStrList() = default;
    CStrList(const CStrList&) = delete;
    CStrList& operator=(const CStrList&) = delete;
    virtual ~CStrList();

    int GetCount() const;
    void Add(const char* text);
    CStr* GetAt(int index) const;        // null outside 0..count-1
    int IndexOf(const char* text) const; // first equal element, or -1
    void RemoveAt(int index);
    void RemoveAll();

private:
    CStr** m_begin = nullptr;
    CStr** m_end = nullptr;
    int m_capacity = 0;
    CLock m_lock;
};
