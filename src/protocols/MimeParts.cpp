// Splitting a multipart body into its leaf parts. The work text is walked with a cursor and each
// part is cut out where it stands, so the cost grows linearly with the size and with the number
// of parts (bench_mime measures both).

#include "protocols/MimeMessage.h"
#include "protocols/MimePartList.h"
#include "protocols/MimeParameter_p.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Real mail nests multiparts three or four deep; the limit keeps hostile mail from exhausting the
// stack. A multipart nested deeper is kept as one leaf.
constexpr int kMaxNestingDepth = 32;

// Offset of needle in text at or after from, or npos. glibc's memmem is linear in the text.
std::size_t FindFrom(std::string_view text, std::size_t from, const std::string& needle)
{
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

std::unique_ptr<CMimeMessage> ParsedPart(const void* bytes, int length)
{
    auto part = std::make_unique<CMimeMessage>(bytes, length);
    // A part without a header block stays a part without headers.
    (void)part->ParseHeaders(true);
    return part;
}

} // namespace

void CMimePartList::Add(std::unique_ptr<CMimeMessage> part)
{
    CLockGuard guard(m_lock);
    m_parts.push_back(std::move(part));
}

CMimeMessage* CMimePartList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_parts[static_cast<std::size_t>(index)].get() : nullptr;
}

void CMimeMessage::SplitParts(CMimePartList& list) const
{
    SplitParts(list, 0);
}

void CMimeMessage::SplitParts(CMimePartList& list, int depth) const
{
    const CStrList* types = Lookup("Content-Type");
    const CStr value = types != nullptr ? *types->GetAt(0) : CStr();
    CStr lower(value);
    lower.MakeLower();
    const std::string_view lowerText(lower.GetText(), static_cast<std::size_t>(lower.GetLength()));
    if (lowerText.find("multipart/") == std::string_view::npos || depth >= kMaxNestingDepth) {
        list.Add(ParsedPart(GetData(), GetLength()));
        return;
    }
    if (lowerText.find("boundary=") == std::string_view::npos) {
        list.Add(std::make_unique<CMimeMessage>(GetData(), GetLength()));
        return;
    }
    const std::string boundary(ParameterOf(std::string_view(value.GetText(), lowerText.size()), lowerText, "boundary="));
    const std::string delimiter = "\r\n--" + boundary + "\r\n";
    const std::string closeDelimiter = "\r\n--" + boundary + "--\r\n";

    // CR LF in front, so that a delimiter on the body's first line is found; the body counts up to
    // its first NUL.
    const char* body = reinterpret_cast<const char*>(m_body.GetData());
    const std::size_t bodyLength = body != nullptr ? strnlen(body, static_cast<std::size_t>(m_body.GetLength())) : 0;
    std::string work;
    work.reserve(bodyLength + 2);
    work.append("\r\n").append(body != nullptr ? body : "", bodyLength);
    const std::string_view text(work);

    std::size_t at = FindFrom(text, 0, delimiter);
    while (at != std::string_view::npos) {
        const std::size_t partBegin = at + delimiter.size();
        std::size_t partEnd = FindFrom(text, partBegin, delimiter);
        const bool last = partEnd == std::string_view::npos;
        if (last) {
            partEnd = FindFrom(text, partBegin, closeDelimiter);
            if (partEnd == std::string_view::npos) {
                return;
            }
        }
        const std::unique_ptr<CMimeMessage> part = ParsedPart(text.data() + partBegin, static_cast<int>(partEnd - partBegin));
        part->SplitParts(list, depth + 1);
        at = last ? std::string_view::npos : partEnd;
    }
}
