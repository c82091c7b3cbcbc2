#pragma once
// The leaf walk behind CMimeMessage::SplitParts and GetTextBody. The walk reads the message where
// it lies: each leaf is handed over as views into the caller's bytes, so GetTextBody copies no
// part, and SplitParts copies each leaf once. Internal to the MIME files.

#include "protocols/MimeMessage.h"

#include <functional>
#include <string_view>

// One leaf part: its header table, and its body and whole raw bytes in the walked message.
struct MimeLeaf {
    const CMimeMessage& headers;
    std::string_view body;
    std::string_view raw;
    bool parsed;  // false for a multipart without a boundary, kept unparsed
};

using LeafSink = std::function<void(const MimeLeaf&)>;

// Hands the leaf parts of a message (its parsed header table, its body, its raw bytes) to `leaf`
// one by one, in document order.
void ForEachLeaf(const CMimeMessage& headers, std::string_view body, std::string_view raw, const LeafSink& leaf);
