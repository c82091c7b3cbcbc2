#pragma once
// CStrList: a list of owned CStr copies, guarded by its own recursive lock. Reads take the lock
// too, so a count or lookup never sees the array half-grown; an element got from GetAt stays
// valid only until another thread removes it.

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
    void Add(const char* bytes, int count); // a copy of at most count bytes (stops at a NUL)
    CStr* GetAt(int index) const;        // null outside 0..count-1
    int IndexOf(const char* text) const; // first equal element, or -1
    void RemoveAt(int index);
    void RemoveAll();

private:
    void Insert(CStr* element);

    CStr** m_begin = nullptr;
    CStr** m_end = nullptr;
    int m_capacity = 0;
    mutable CLock m_lock;
};
