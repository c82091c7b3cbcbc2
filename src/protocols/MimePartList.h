#pragma once
// CMimePartList: the leaf parts of one message, in order; the list owns and deletes them.

#include "protocols/MimeMessage.h"
#include "runtime/Lock.h"

#include <memory>
#include <vector>

class CMimePartList {
public:
    CMimePartList() = default;
    CMimePartList(const CMimePartList&) = delete;
    CMimePartList& operator=(const CMimePartList&) = delete;
    virtual ~CMimePartList() = default;

    void Add(std::unique_ptr<CMimeMessage> part);
    int GetCount() const { return static_cast<int>(m_parts.size()); }
    // The part at index, or null outside 0..count-1.
    CMimeMessage* GetAt(int index) const;

private:
    std::vector<std::unique_ptr<CMimeMessage>> m_parts;
    CLock m_lock;
};
