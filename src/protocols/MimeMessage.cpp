// Reading the header block of a message and writing a message back.

#include "protocols/MimeMessage.h"

#include "runtime/ByteString.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr const char* kReceived = "Received";

// What is kept of a header block, whatever a mail holds: as many fields and bytes as real mail
// servers accept (Postfix keeps 100 KiB of headers). Past either limit only the fields a received
// mail is read by are kept, each at most twice (a second From still tells that there are two). A
// single field longer than the byte limit is dropped: cut short, it could read as another value.
constexpr std::size_t kMaxHeaderBytes = 100 * 1024;
constexpr int kMaxHeaderFields = 1000;
constexpr int kMaxValuesPastLimit = 2;
constexpr std::string_view kFieldsReadBy[] = {"from", "subject", "date", "content-type",
                                              "content-transfer-encoding", "authentication-results"};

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

// The header table being filled, within the limits above.
class FieldStore {
public:
    explicit FieldStore(CMimeMessage& message) : m_message(message) {}

    // Stores one unfolded line: the name before the first ":" (in lower case), the value behind it.
    void Add(std::string_view line)
    {
        const std::size_t colon = line.find(':');
        const std::string_view name = SkipLeadingSpaces(line.substr(0, colon));
        const std::string_view value = colon == std::string_view::npos ? std::string_view() : SkipLeadingSpaces(line.substr(colon + 1));
        CStr lowerName(name.data(), static_cast<int>(name.size()));
        lowerName.MakeLower();
        const bool withinLimits = m_fields < kMaxHeaderFields && m_bytes + line.size() <= kMaxHeaderBytes;
        if (!withinLimits && !IsReadBy(lowerName)) {
            return;
        }
        if (!withinLimits) {
            const CStrList* values = m_message.Lookup(lowerName);
            if (values != nullptr && values->GetCount() >= kMaxValuesPastLimit) {
                return;
            }
        }
        ++m_fields;
        m_bytes += line.size();
        m_message.AddHeader(lowerName, CStr(value.data(), static_cast<int>(value.size())));
    }

private:
    static bool IsReadBy(const CStr& lowerName)
    {
        const std::string_view name(lowerName.GetText(), static_cast<std::size_t>(lowerName.GetLength()));
        for (const std::string_view field : kFieldsReadBy) {
            if (name == field) {
                return true;
            }
        }
        return false;
    }

    CMimeMessage& m_message;
    int m_fields = 0;
    std::size_t m_bytes = 0;
};

// Calls store(line) for each unfolded header line of the block. CR LF, a lone CR and a lone LF all
// end a line; empty lines are skipped; a line beginning with a space or tab continues the line
// before it (joined with CR LF, keeping its white space). A line that grows past kMaxHeaderBytes
// is not handed over.
template <typename Store>
void ForEachUnfoldedLine(std::string_view block, Store store)
{
    std::string current;
    bool haveLine = false;
    bool tooLong = false;
    std::size_t pos = 0;
    auto finish = [&] {
        if (haveLine && !tooLong) {
            store(current);
        }
    };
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
            tooLong = tooLong || current.size() + kLineEnd.size() + line.size() > kMaxHeaderBytes;
            if (!tooLong) {
                current.append(kLineEnd);
                current.append(line);
            }
            continue;
        }
        finish();
        tooLong = line.size() > kMaxHeaderBytes;
        if (!tooLong) {
            current.assign(line);
        }
        haveLine = true;
    }
    finish();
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
    std::string_view body;
    const bool parsed = ParseHeaderBlock(
        std::string_view(reinterpret_cast<const char*>(GetData()), static_cast<std::size_t>(GetLength())), allow8bit, body);
    m_body = CByteBuffer();
    if (!body.empty()) {
        m_body.Append(body.data(), static_cast<int>(body.size()));
    }
    return parsed;
}

bool CMimeMessage::ParseHeaderBlock(std::string_view raw, bool allow8bit, std::string_view& body)
{
    m_headers.RemoveAll();
    body = std::string_view();
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const int length = static_cast<int>(raw.size());
    if (bytes == nullptr || length <= 0) {
        return false;
    }
    bool blankLine = false;
    bool has8bit = false;
    const int end = HeaderBlockEnd(bytes, length, allow8bit, blankLine, has8bit);
    if (has8bit || end == 0 || raw.starts_with(kLineEnd)) {
        return false;
    }
    FieldStore fields(*this);
    ForEachUnfoldedLine(raw.substr(0, static_cast<std::size_t>(end)), [&fields](std::string_view line) { fields.Add(line); });
    constexpr int kBlankLineLength = 4;
    if (blankLine && end + kBlankLineLength < length) {
        body = raw.substr(static_cast<std::size_t>(end + kBlankLineLength));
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
