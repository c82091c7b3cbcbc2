// Splitting a multipart body into its leaf parts. The body is walked with a cursor and each part
// is cut out where it stands, so the cost grows linearly with the size and with the number of
// parts (bench_mime measures both).

#include "protocols/MimeLeaves_p.h"
#include "protocols/MimeMessage.h"
#include "protocols/MimeParameter_p.h"
#include "protocols/MimePartList.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Real mail nests multiparts three or four deep; the limit keeps hostile mail from exhausting the
// stack. A multipart nested deeper is kept as one leaf.
constexpr int kMaxNestingDepth = 32;

constexpr std::string_view kLineEnd = "\r\n";

// The body as the delimiters are searched in: CR LF followed by the body up to its first NUL, so
// that a delimiter on the very first line is found. The CR LF is not copied in front: offsets
// count as if it were there.
class WorkText {
public:
    explicit WorkText(std::string_view body) : m_body(body.substr(0, std::min(body.size(), body.find('\0')))) {}

    // Offset of needle (which begins with CR LF) at or after from, or npos. memmem is linear.
    std::size_t Find(const std::string& needle, std::size_t from) const
    {
        if (from == 0 && m_body.substr(0, needle.size() - kLineEnd.size()) == std::string_view(needle).substr(kLineEnd.size())) {
            return 0;
        }
        const std::size_t start = from > kLineEnd.size() ? from - kLineEnd.size() : 0;
        // Nothing left holds no needle; and an empty body's data() may be null, which memmem must
        // never be given.
        if (start >= m_body.size()) {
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

    // The text from an offset behind the leading CR LF to the end.
    std::string_view After(std::size_t offset) const { return m_body.substr(offset - kLineEnd.size()); }

private:
    std::string_view m_body;
};

// One delimiter line: where its CR LF begins, and the offset behind its own line end.
struct Delimiter {
    std::size_t at = std::string_view::npos;
    std::size_t next = std::string_view::npos;
};

// The next delimiter line at or after from: CR LF "--" boundary (and "--" when it is the closing
// one), then any spaces and tabs, then CR LF. The white space is transport padding that RFC 2046
// allows after a delimiter. `needle` is CR LF "--" boundary.
Delimiter FindDelimiter(const WorkText& text, const std::string& needle, bool closing, std::size_t from)
{
    constexpr std::string_view kCloseMark = "--";
    for (std::size_t at = text.Find(needle, from); at != std::string_view::npos; at = text.Find(needle, at + 1)) {
        std::string_view rest = text.After(at + needle.size());
        if (closing != rest.starts_with(kCloseMark)) {
            continue;
        }
        const std::size_t mark = closing ? kCloseMark.size() : 0;
        const std::size_t padding = rest.find_first_not_of(" \t", mark);
        if (padding != std::string_view::npos && rest.substr(padding).starts_with(kLineEnd)) {
            return Delimiter{at, at + needle.size() + padding + kLineEnd.size()};
        }
    }
    return Delimiter{};
}

// Hands the leaves of one part (its parsed headers, its body and its raw bytes, all in place) to
// the sink.
void SplitInto(const CMimeMessage& headers, std::string_view body, std::string_view raw, int depth, const LeafSink& sink)
{
    const CStrList* types = headers.Lookup("Content-Type");
    const CStr value = types != nullptr ? *types->GetAt(0) : CStr();
    CStr lower(value);
    lower.MakeLower();
    const std::string_view lowerText(lower.GetText(), static_cast<std::size_t>(lower.GetLength()));
    if (lowerText.find("multipart/") == std::string_view::npos || depth >= kMaxNestingDepth) {
        sink(MimeLeaf{headers, body, raw, true});
        return;
    }
    if (lowerText.find("boundary=") == std::string_view::npos) {
        // A multipart that names no boundary cannot be read: its leaf carries no headers.
        const CMimeMessage none;
        sink(MimeLeaf{none, std::string_view(), raw, false});
        return;
    }
    const std::string boundary(ParameterOf(std::string_view(value.GetText(), lowerText.size()), lowerText, "boundary="));
    const std::string needle = "\r\n--" + boundary;

    const WorkText text(body);
    Delimiter delimiter = FindDelimiter(text, needle, false, 0);
    while (delimiter.at != std::string_view::npos) {
        const std::size_t partBegin = delimiter.next;
        Delimiter end = FindDelimiter(text, needle, false, partBegin);
        const bool last = end.at == std::string_view::npos;
        if (last) {
            end = FindDelimiter(text, needle, true, partBegin);
            if (end.at == std::string_view::npos) {
                return;
            }
        }
        const std::string_view partText = text.Between(partBegin, end.at);
        CMimeMessage part;
        std::string_view partBody;
        // A part without a header block stays a part without headers.
        (void)part.ParseHeaderBlock(partText, true, partBody);
        SplitInto(part, partBody, partText, depth + 1, sink);
        delimiter = last ? Delimiter{} : end;
    }
}

} // namespace

void ForEachLeaf(const CMimeMessage& headers, std::string_view body, std::string_view raw, const LeafSink& leaf)
{
    SplitInto(headers, body, raw, 0, leaf);
}

void CMimeMessage::SplitParts(CMimePartList& list) const
{
    const std::string_view raw(reinterpret_cast<const char*>(GetData()), static_cast<std::size_t>(GetLength()));
    const std::string_view body(reinterpret_cast<const char*>(m_body.GetData()), static_cast<std::size_t>(m_body.GetLength()));
    ForEachLeaf(*this, body, raw, [&list](const MimeLeaf& leaf) {
        auto part = std::make_unique<CMimeMessage>(leaf.raw.data(), static_cast<int>(leaf.raw.size()));
        if (leaf.parsed) {
            (void)part->ParseHeaders(true);
        }
        list.Add(std::move(part));
    });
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
