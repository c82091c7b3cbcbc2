#pragma once
// The leaf walk behind CMimeMessage::SplitParts, for GetTextBody, which looks at one leaf at a time
// instead of holding all of them. Internal to the MIME files.

#include "protocols/MimeMessage.h"

#include <functional>
#include <memory>

// Hands the leaf parts of message to `leaf` one by one, in document order. `owned` is message
// itself when the caller gives it away (a single-part message is then handed on without a copy),
// else null.
void ForEachLeaf(const CMimeMessage& message, std::unique_ptr<CMimeMessage> owned,
                 const std::function<void(std::unique_ptr<CMimeMessage>)>& leaf);
