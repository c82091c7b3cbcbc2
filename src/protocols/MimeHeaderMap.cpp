// The header table with its two name indexes.

#include "protocols/MimeHeaderMap.h"

#include "runtime/AsciiText.h"

namespace {

std::string FoldedName(const char* name)
{
    return AsciiLowered(name != nullptr ? name : "");
}

} // namespace

CStrList* CMimeHeaderMap::Lookup(const char* name) const
{
    const auto it = m_byFoldedName.find(FoldedName(name));
    return it != m_byFoldedName.end() ? &it->second->values : nullptr;
}

void CMimeHeaderMap::Add(const char* name, const char* value)
{
    // The match is by exact bytes, unlike Lookup: adding "Subject" and then "subject" makes two
    // entries.
    const auto it = m_byName.find(name != nullptr ? name : "");
    Entry& entry = it != m_byName.end() ? *it->second : Create(name);
    entry.values.Add(value);
}

void CMimeHeaderMap::Set(const char* name, const char* value)
{
    CStrList* values = Lookup(name);
    if (values != nullptr && values->GetCount() > 0) {
        *values->GetAt(0) = value;
        return;
    }
    Create(name).values.Add(value);
}

void CMimeHeaderMap::RemoveAll()
{
    CLockGuard guard(m_lock);
    m_byName.clear();
    m_byFoldedName.clear();
    m_entries.clear();
}

CMimeHeaderMap::Entry& CMimeHeaderMap::Create(const char* name)
{
    CLockGuard guard(m_lock);
    // Each entry has its own heap block, so the pointers held by the indexes and given out by
    // Lookup stay valid when the vector grows.
    m_entries.push_back(std::make_unique<Entry>());
    Entry& entry = *m_entries.back();
    entry.name = name;
    m_byName.emplace(entry.name.GetText(), &entry);
    // emplace leaves an existing key alone, so after "Subject" and then "subject" the folded name
    // still leads to the first.
    m_byFoldedName.emplace(FoldedName(name), &entry);
    return entry;
}
