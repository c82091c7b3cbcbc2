#pragma once
// CMimeHeaderMap: the ordered header table of one message. Each entry is a name and the values of
// every occurrence of that field, in order; entries stay in the order they were first created.
// Names are stored as handed over (the parser hands them over in lower case).

#include "runtime/Lock.h"
#include "runtime/Str.h"
#include "runtime/StrList.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CMimeHeaderMap {
public:
    CMimeHeaderMap() = default;
    CMimeHeaderMap(const CMimeHeaderMap&) = delete;
    CMimeHeaderMap& operator=(const CMimeHeaderMap&) = delete;
    virtual ~CMimeHeaderMap() = default;

    // The values of the first entry whose name equals name ignoring ASCII case, or null.
    CStrList* Lookup(const char* name) const;
    // Appends value to the entry named exactly name, or creates the entry at the end.
    void Add(const char* name, const char* value);
    // Replaces the first value of Lookup(name), or creates an entry with this one value.
    void Set(const char* name, const char* value);
    void RemoveAll();

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const CStr& GetName(int index) const { return m_entries[static_cast<std::size_t>(index)]->name; }
    const CStrList& GetValues(int index) const { return m_entries[static_cast<std::size_t>(index)]->values; }

private:
    struct Entry {
        CStr name;
        CStrList values;
    };
    Entry& Create(const char* name);

    std::vector<std::unique_ptr<Entry>> m_entries;
    // Indexes over the entries, so that a mail with thousands of fields is read in linear time:
    // by exact name, and by ASCII-lower-case name to the first such entry.
    std::unordered_map<std::string, Entry*> m_byName;
    std::unordered_map<std::string, Entry*> m_byFoldedName;
    CLock m_lock;
};
