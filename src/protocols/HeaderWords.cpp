// Encoded-words (RFC 2047) of header values.

#include "protocols/HeaderWords.h"

#include "protocols/Base64.h"
#include "protocols/Charset.h"
#include "protocols/JapaneseCodes.h"
#include "protocols/QuotedPrintable.h"
#include "runtime/AsciiText.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kWordStart = "=?";
constexpr std::string_view kWordEnd = "?=";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsBlankOnly(std::string_view text)
{
    for (char c : text) {
        if (!IsBlank(c)) {
            return false;
        }
    }
    return true;
}

// RFC 5322 unfolding: every CR LF (or bare LF) that a space or tab follows is removed.
std::string Unfold(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 2 < text.size() && text[i + 1] == '\n' && IsBlank(text[i + 2])) {
            ++i;
            continue;
        }
        if (text[i] == '\n' && i + 1 < text.size() && IsBlank(text[i + 1])) {
            continue;
        }
        out += text[i];
    }
    return out;
}

struct EncodedWord {
    std::size_t begin = 0;     // offset of "=?"
    std::size_t end = 0;       // offset behind "?="
    std::string_view charset;
    char encoding = 0;
    std::string_view encoded;
};

bool HasWhiteSpace(std::string_view token)
{
    for (char c : token) {
        if (IsBlank(c) || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

// Finds the well-formed encoded-words of one value in order: "=?" charset "?" encoding "?" text
// "?=", with a charset and a one-letter encoding free of white space. The closing "?=" found last
// is remembered, so hostile text with many false starts is still read in linear time.
class WordFinder {
public:
    explicit WordFinder(std::string_view text) : m_text(text) {}

    bool Next(std::size_t from, EncodedWord& word)
    {
        for (std::size_t start = m_text.find(kWordStart, from); start != std::string_view::npos;
             start = m_text.find(kWordStart, start + 1)) {
            const std::size_t q1 = m_text.find('?', start + kWordStart.size());
            const std::size_t q2 = q1 == std::string_view::npos ? q1 : m_text.find('?', q1 + 1);
            if (q2 == std::string_view::npos || !CloseAtOrAfter(q2 + 1)) {
                return false;
            }
            const std::string_view charset = m_text.substr(start + kWordStart.size(), q1 - start - kWordStart.size());
            const std::string_view encoding = m_text.substr(q1 + 1, q2 - q1 - 1);
            if (!charset.empty() && encoding.size() == 1 && !HasWhiteSpace(charset) && !HasWhiteSpace(encoding)) {
                word = {start, m_close + kWordEnd.size(), charset, encoding[0], m_text.substr(q2 + 1, m_close - q2 - 1)};
                return true;
            }
        }
        return false;
    }

private:
    bool CloseAtOrAfter(std::size_t from)
    {
        if (m_close == std::string_view::npos || m_close < from) {
            m_close = m_text.find(kWordEnd, from);
        }
        return m_close != std::string_view::npos;
    }

    std::string_view m_text;
    std::size_t m_close = std::string_view::npos;
};

// The bytes of a word's encoded text: B is Base64, Q quoted-printable with "_" for a space; any
// other letter leaves the text as it is.
std::string WordBytes(const EncodedWord& word)
{
    if (word.encoded.empty()) {
        return {};
    }
    if (word.encoding == 'B' || word.encoding == 'b') {
        // Never with length 0, which would make Base64Decode read on to the end of the value.
        std::vector<char> out(word.encoded.size() + 1, '\0');
        const int n = Base64Decode(out.data(), word.encoded.data(), static_cast<int>(word.encoded.size()));
        return std::string(out.data(), static_cast<std::size_t>(n));
    }
    if (word.encoding == 'Q' || word.encoding == 'q') {
        std::string text(word.encoded);
        for (char& c : text) {
            if (c == '_') {
                c = ' ';
            }
        }
        const CStr decoded = QpDecode(CStr(text.data(), static_cast<int>(text.size())));
        return std::string(decoded.GetText(), static_cast<std::size_t>(decoded.GetLength()));
    }
    return std::string(word.encoded);
}

// Collects the decoded bytes of adjacent words while they share a charset, and converts them
// together: mail programs do split a character over two words.
class WordRun {
public:
    explicit WordRun(std::string& out) : m_out(out) {}

    void Add(const EncodedWord& word)
    {
        if (!m_open || !EqualsAsciiNoCase(m_charset, word.charset)) {
            Flush();
            m_charset = word.charset;
            m_open = true;
        }
        m_bytes += WordBytes(word);
    }

    void Flush()
    {
        if (m_open) {
            const std::string label(m_charset);
            const CStr text = CharsetToSjis(CharsetOfLabel(label.c_str()), m_bytes.data(), static_cast<int>(m_bytes.size()));
            m_out.append(text.GetText(), static_cast<std::size_t>(text.GetLength()));
        }
        m_open = false;
        m_bytes.clear();
    }

private:
    std::string& m_out;
    std::string_view m_charset;
    std::string m_bytes;
    bool m_open = false;
};

} // namespace

CStr EncodeHeaderWord(const CStr& text)
{
    const CStr jis = ToJis(text);
    const int length = jis.GetLength();
    std::vector<char> base64(static_cast<std::size_t>(Base64EncodedSize(length)), '\0');
    Base64Encode(base64.data(), jis.GetText(), length);
    return CStr("=?ISO-2022-JP?B?") + base64.data() + "?=";
}

CStr DecodeHeaderWords(const CStr& text)
{
    const std::string unfolded = Unfold(std::string_view(text.GetText(), static_cast<std::size_t>(text.GetLength())));
    const std::string_view value(unfolded);
    std::string out;
    out.reserve(value.size());
    WordRun run(out);
    WordFinder finder(value);
    std::size_t pos = 0;
    bool afterWord = false;
    EncodedWord word;
    while (finder.Next(pos, word)) {
        const std::string_view between = value.substr(pos, word.begin - pos);
        // White space between two adjacent words goes (RFC 2047 section 6.2); other text stays.
        if (!afterWord || !IsBlankOnly(between)) {
            run.Flush();
            out.append(between);
        }
        run.Add(word);
        pos = word.end;
        afterWord = true;
    }
    run.Flush();
    out.append(value.substr(pos));
    return CStr(out.data(), static_cast<int>(out.size()));
}
