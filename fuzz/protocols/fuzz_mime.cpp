// A received mail of any bytes: ParseHeaders, SplitParts, Serialize and GetTextBody must neither
// crash nor take more than linear time and memory.

#include "protocols/MimeMessage.h"
#include "protocols/MimePartList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CMimeMessage message(data, static_cast<int>(size));
    if (message.ParseHeaders(true)) {
        CMimePartList parts;
        message.SplitParts(parts);
        for (int i = 0; i < parts.GetCount(); ++i) {
            (void)parts.GetAt(i)->Lookup("Content-Transfer-Encoding");
        }
        message.Serialize();
        (void)message.ParseHeaders(false);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)CMimeMessage::GetTextBody(text.c_str());
    return 0;
}
