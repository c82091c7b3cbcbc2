// Splitting a multipart body into its leaf parts. The body is walked with a cursor and each part
// is cut out where it stands, so the cost grows linearly with the size and with the number of
// parts (bench_mime measures both).

#include "protocols/MimeLeaves_p.h"
#include "protocols/MimeMessage.h"
#include "protocols/MimeParameter_p.h"
#include "protocols/MimePartList.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

using LeafSink = std::function<void(std::unique_ptr<CMimeMessage>)>;

// Real mail nests multiparts three or four deep; the limit keeps hostile mail from exhausting the
// stack. A multipart nested deeper is kept as one leaf.
constexpr int kMaxNestingDepth = 32;

constexpr std::string_view kLineEnd = "\r\n";

// The body as the delimiters are searched in: CR LF followed by the body up to its first NUL, so
// that a delimiter on the very first line is found. The CR LF is not copied in front: offsets
// count as if it were there.
class WorkText {
public:
    explicit WorkText(const CByteBuffer& body)
    {
        const char* bytes = reinterpret_cast<const char*>(body.GetData());
        if (bytes != nullptr) {
            m_body = std::string_view(bytes, strnlen(bytes, static_cast<std::size_t>(body.GetLength())));
        }
    }

    // Offset of needle (which begins with CR LF) at or after from, or npos. memmem is linear.
    std::size_t Find(const std::string& needle, std::size_t from) const
    {
        if (from == 0 && m_body.substr(0, needle.size() - kLineEnd.size()) == std::string_view(needle).substr(kLineEnd.size())) {
            return 0;
        }
        const std::size_t start = from > kLineEnd.size() ? from - kLineEnd.size() : 0;
        if (start > m_body.size()) {
            return std::string_view::npos;
        }
        const void* hit = memmem(m_body.data() + start, m_body.size() - start, needle.data(), needle.size());
        return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - m_body.data()) + kLineEnd.size()
                              : std::string_view::npos;
    }

    // The text between two offsets; `begin` lies behind a delimiter, so inside the body.
    std::string_view Between(std::size_t begin, std::size_t end) const
    {
        return m_body.substr(begin - kLineEnd.size(), end - begin);
    }

private:
    std::string_view m_body;
};

std::unique_ptr<CMimeMessage> ParsedPart(const void* bytes, int length)
{
    auto part = std::make_unique<CMimeMessage>(bytes, length);
    // A part without a header block stays a part without headers.
    (void)part->ParseHeaders(true);
    return part;
}

// Hands the leaves of message to the sink. `self` owns message when the caller gives it away (a
// part just cut out and parsed): a leaf is then handed over as it is, being exactly what a parsed
// copy of its raw bytes would be.
void SplitInto(const CMimeMessage& message, std::unique_ptr<CMimeMessage> self, int depth, const LeafSink& sink)
{
    const CStrList* types = message.Lookup("Content-Type");
    const CStr value = types != nullptr ? *types->GetAt(0) : CStr();
    CStr lower(value);
    lower.MakeLower();
    const std::string_view lowerText(lower.GetText(), static_cast<std::size_t>(lower.GetLength()));
    if (lowerText.find("multipart/") == std::string_view::npos || depth >= kMaxNestingDepth) {
        sink(self != nullptr ? std::move(self) : ParsedPart(message.GetData(), message.GetLength()));
        return;
    }
    if (lowerText.find("boundary=") == std::string_view::npos) {
        sink(std::make_unique<CMimeMessage>(message.GetData(), message.GetLength()));
        return;
    }
    const std::string boundary(ParameterOf(std::string_view(value.GetText(), lowerText.size()), lowerText, "boundary="));
    const std::string delimiter = "\r\n--" + boundary + "\r\n";
    const std::string closeDelimiter = "\r\n--" + boundary + "--\r\n";

    const WorkText text(message.GetBody());
    std::size_t at = text.Find(delimiter, 0);
    while (at != std::string_view::npos) {
        const std::size_t partBegin = at + delimiter.size();
        std::size_t partEnd = text.Find(delimiter, partBegin);
        const bool last = partEnd == std::string_view::npos;
        if (last) {
            partEnd = text.Find(closeDelimiter, partBegin);
            if (partEnd == std::string_view::npos) {
                return;
            }
        }
        const std::string_view partText = text.Between(partBegin, partEnd);
        std::unique_ptr<CMimeMessage> part = ParsedPart(partText.data(), static_cast<int>(partText.size()));
        const CMimeMessage& parsed = *part;
        SplitInto(parsed, std::move(part), depth + 1, sink);
        at = last ? std::string_view::npos : partEnd;
    }
}

} // namespace

void ForEachLeaf(const CMimeMessage& message, std::unique_ptr<CMimeMessage> owned, const LeafSink& leaf)
{
    SplitInto(message, std::move(owned), 0, leaf);
}

void CMimeMessage::SplitParts(CMimePartList& list) const
{
    ForEachLeaf(*this, nullptr, [&list](std::unique_ptr<CMimeMessage> part) { list.Add(std::move(part)); });
}

void CMimePartList::Add(std::unique_ptr<CMimeMessage> part)
{
    CLockGuard guard(m_lock);
    m_parts.push_back(std::move(part));
}

CMimeMessage* CMimePartList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_parts[static_cast<std::size_t>(index)].get() : nullptr;
}
