// The mail side's Japanese texts and their one conversion.

#include "protocols/MailTexts.h"

#include "protocols/Charset.h"
#include "runtime/ByteString.h"
#include "runtime/Str.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kTextCount = static_cast<std::size_t>(MailText::Count);

constexpr std::array<const char*, kTextCount> kUtf8Texts = {
    "受信したメールを読み取れないため読み飛ばしました。",
    "受信したメールが大きすぎるため読み飛ばしました。",
};

} // namespace

const char* Utf8Text(MailText text)
{
    const auto index = static_cast<std::size_t>(text);
    return index < kTextCount ? kUtf8Texts[index] : "";
}

const char* SjisText(MailText text)
{
    // A function-local static is initialised once, safely across threads.
    static const std::array<CStr, kTextCount> converted = [] {
        std::array<CStr, kTextCount> texts;
        for (std::size_t i = 0; i < kTextCount; ++i) {
            texts[i] = Utf8ToSjis(kUtf8Texts[i], StrLength(kUtf8Texts[i]));
        }
        return texts;
    }();
    const auto index = static_cast<std::size_t>(text);
    return index < kTextCount ? converted[index].GetText() : "";
}
