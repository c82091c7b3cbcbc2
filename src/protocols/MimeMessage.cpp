// Reading the header block of a message and writing a message back.

#include "protocols/MimeMessage.h"

#include "runtime/ByteString.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr const char* kReceived = "Received";

// Offset of the CR LF CR LF (or of a NUL) that ends the header block, or the raw length when
// neither occurs. `blankLine` tells whether the block ended at CR LF CR LF.
int HeaderBlockEnd(const unsigned char* raw, int length, bool allow8bit, bool& blankLine, bool& has8bit)
{
    blankLine = false;
    has8bit = false;
    for (int i = 0; i < length; ++i) {
        if (raw[i] == '\0') {
            return i;
        }
        if (raw[i] == '\r' && i + 3 < length && raw[i + 1] == '\n' && raw[i + 2] == '\r' && raw[i + 3] == '\n') {
            blankLine = true;
            return i;
        }
        if (!allow8bit && raw[i] >= 0x80) {
            has8bit = true;
            return i;
        }
    }
    return length;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipLeadingSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Stores one unfolded line: the name before the first ":" (in lower case), the value behind it.
void StoreField(std::string_view line, CMimeMessage& message)
{
    const std::size_t colon = line.find(':');
    const std::string_view name = SkipLeadingSpaces(line.substr(0, colon));
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : SkipLeadingSpaces(line.substr(colon + 1));
    CStr lowerName(name.data(), static_cast<int>(name.size()));
    lowerName.MakeLower();
    message.AddHeader(lowerName, CStr(value.data(), static_cast<int>(value.size())));
}

// Calls store(line) for each unfolded header line of the block. CR LF, a lone CR and a lone LF all
// end a line; empty lines are skipped; a line beginning with a space or tab continues the line
// before it (joined with CR LF, keeping its white space).
template <typename Store>
void ForEachUnfoldedLine(std::string_view block, Store store)
{
    std::string current;
    bool haveLine = false;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view line = block.substr(pos, end - pos);
        pos = end + (block.compare(end, kLineEnd.size(), kLineEnd) == 0 ? kLineEnd.size() : 1);
        if (line.empty()) {
            continue;
        }
        if (haveLine && IsBlank(line[0])) {
            current.append(kLineEnd);
            current.append(line);
            continue;
        }
        if (haveLine) {
            store(current);
        }
        current.assign(line);
        haveLine = true;
    }
    if (haveLine) {
        store(current);
    }
}

void AppendText(CByteBuffer& out, const char* text)
{
    out.Append(text, StrLength(text));
}

void AppendField(CByteBuffer& out, const char* name, const CStrList& values)
{
    for (int i = 0; i < values.GetCount(); ++i) {
        AppendText(out, name);
        AppendText(out, ": ");
        AppendText(out, values.GetAt(i)->GetText());
        AppendText(out, "\r\n");
    }
}

} // namespace

bool CMimeMessage::ParseHeaders(bool allow8bit)
{
    m_headers.RemoveAll();
    m_body = CByteBuffer();
    const unsigned char* raw = GetData();
    const int length = GetLength();
    if (raw == nullptr || length <= 0) {
        return false;
    }
    bool blankLine = false;
    bool has8bit = false;
    const int end = HeaderBlockEnd(raw, length, allow8bit, blankLine, has8bit);
    if (has8bit || end == 0 || (length >= 2 && raw[0] == '\r' && raw[1] == '\n')) {
        return false;
    }
    ForEachUnfoldedLine(std::string_view(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(end)),
                        [this](std::string_view line) { StoreField(line, *this); });
    constexpr int kBlankLineLength = 4;
    if (blankLine && end + kBlankLineLength < length) {
        m_body.Append(raw + end + kBlankLineLength, length - end - kBlankLineLength);
    }
    return true;
}

void CMimeMessage::Serialize()
{
    SetLength(0);
    if (const CStrList* received = Lookup(kReceived)) {
        AppendField(*this, kReceived, *received);
    }
    for (int i = 0; i < GetHeaderCount(); ++i) {
        if (StrCompareNoCase(GetHeaderName(i), kReceived) != 0) {
            AppendField(*this, GetHeaderName(i), GetHeaderValues(i));
        }
    }
    AppendText(*this, "\r\n");
    Append(m_body);
}

void CMimeMessage::SetBody(const void* bytes, int length)
{
    m_body = CByteBuffer();
    AppendBody(bytes, length);
}

void CMimeMessage::AppendBody(const void* bytes, int length)
{
    if (bytes != nullptr && length > 0) {
        m_body.Append(bytes, length);
    }
}
