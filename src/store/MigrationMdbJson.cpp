// Reading mdb-json lines; see MigrationMdbJson.h.

#include "store/MigrationMdbJson.h"

#include <cstdint>

namespace {

// Turns one line of mdb-json text into column names and values in a single pass from left to
// right. ParseMdbJsonLine follows the grammar and asks the reader for one token at a time; the
// reader holds just the line and a position that moves forward. Take, String and Bare skip leading
// blanks themselves, while AtEnd and Peek look at the exact position, so SkipSpace has to come
// before them. The first error ends the parse, and the row may then hold the columns read so far.
// The line is viewed, not copied, and must outlive the reader.
class LineReader {
public:
    explicit LineReader(std::string_view line) : m_line(line) {}

    void SkipSpace()
    {
        while (m_at < m_line.size() && (m_line[m_at] == ' ' || m_line[m_at] == '\t' ||
                                        m_line[m_at] == '\r' || m_line[m_at] == '\n')) {
            ++m_at;
        }
    }
    bool AtEnd() const { return m_at >= m_line.size(); }
    // The '\0' at the end matches none of the characters the parser asks for, so callers can
    // compare without a bounds test.
    char Peek() const { return AtEnd() ? '\0' : m_line[m_at]; }
    bool Take(char c)
    {
        SkipSpace();
        if (Peek() != c) {
            return false;
        }
        ++m_at;
        return true;
    }

    // A JSON string at the current place, decoded to UTF-8 bytes.
    bool String(std::string& out, std::string& error)
    {
        out.clear();
        if (!Take('"')) {
            error = "a string was expected";
            return false;
        }
        while (!AtEnd()) {
            const char c = m_line[m_at++];
            if (c == '"') {
                return true;
            }
            // Bytes are copied one by one without decoding. This is sound for UTF-8, where the
            // bytes of '"' and '\' do not occur inside a multi-byte character.
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape, so the string counts as not
            // closed.
            if (AtEnd()) {
                break;
            }
            const char escaped = m_line[m_at++];
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (!Unicode(out)) {
                    error = "a \\u escape is broken";
                    return false;
                }
                break;
            default:
                error = "an unknown escape";
                return false;
            }
        }
        error = "a string is not closed";
        return false;
    }

    // A bare value (number, boolean) as printed.
    bool Bare(std::string& out, std::string& error)
    {
        SkipSpace();
        const std::size_t start = m_at;
        // Stops at the first other character, such as ',' or '}' or a blank: "12}" gives "12".
        // Number syntax is not judged here; the import's IsInteger looks at the text later.
        while (!AtEnd() && IsBareChar(m_line[m_at])) {
            ++m_at;
        }
        out = std::string(m_line.substr(start, m_at - start));
        if (out.empty()) {
            // The position has not moved when nothing was taken, so a '{' here is the start of a
            // nested object, the form mdb-json uses for binary columns.
            error = Peek() == '{' ? "a binary column (OLE object) cannot be imported"
                                  : "a value was expected";
            return false;
        }
        return true;
    }

private:
    static bool IsBareChar(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '+' || c == '.';
    }

    bool Hex4(std::uint32_t& value)
    {
        // m_at does not pass the line's size, so this subtraction cannot wrap around.
        if (m_line.size() - m_at < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_line[m_at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    bool Unicode(std::string& out)
    {
        std::uint32_t code = 0;
        if (!Hex4(code)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_line.substr(m_at, 2) != "\\u") {
                return false;
            }
            m_at += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            // A low surrogate without a high one before it stands for no character.
            return false;
        }
        AppendUtf8(code, out);
        return true;
    }

    // Lead byte first, then six bits per following byte: 0x93 becomes C2 93, 0x3042 becomes E3 81
    // 82 and 0x1F600 becomes F0 9F 98 80.
    static void AppendUtf8(std::uint32_t code, std::string& out)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view m_line;
    std::size_t m_at = 0;
};

}  // namespace

bool ParseMdbJsonLine(std::string_view line, MdbJsonRow& row, std::string& error)
{
    row.clear();
    LineReader reader(line);
    if (!reader.Take('{')) {
        error = "a row must be one JSON object";
        return false;
    }
    // "{}" is a valid row without columns. In the loop a ',' must be followed by another name, so
    // a trailing comma fails in String.
    if (!reader.Take('}')) {
        do {
            std::string name;
            MdbJsonValue value;
            if (!reader.String(name, error)) {
                return false;
            }
            if (!reader.Take(':')) {
                error = "a ':' was expected after a column name";
                return false;
            }
            reader.SkipSpace();
            // Noted before the value is read, because String consumes the quote. The import needs
            // it to tell the number 12 from the text "12".
            value.quoted = reader.Peek() == '"';
            if (!(value.quoted ? reader.String(value.text, error) : reader.Bare(value.text, error))) {
                return false;
            }
            row.emplace_back(std::move(name), std::move(value));
        } while (reader.Take(','));
        if (!reader.Take('}')) {
            error = "a ',' or '}' was expected";
            return false;
        }
    }
    reader.SkipSpace();
    if (!reader.AtEnd()) {
        error = "text follows the row";
        return false;
    }
    return true;
}
