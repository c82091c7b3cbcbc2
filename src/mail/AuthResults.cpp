// Reads Authentication-Results fields by the grammar of RFC 8601 section 2.2:
//   payload  = [CFWS] authserv-id [CFWS version] (";" "none" / 1*(";" resinfo)) [CFWS]
//   resinfo  = method ["/" version] "=" result [reason] *(ptype "." property "=" pvalue)
// Some providers add "name=value" pairs without a ptype (Microsoft's "action=none"); like "reason"
// they are read over and ignored, so that such fields still count.

#include "mail/AuthResults.h"

#include "runtime/AsciiText.h"

#include <cstddef>

namespace {

// The domain of an address or of a bare domain, in lower case: the text after the last "@" (a
// quoted local part may hold one of its own), the whole text when there is none.
std::string LoweredDomainAfterLastAt(std::string_view address)
{
    const std::size_t at = address.rfind('@');
    return AsciiLowered(at == std::string_view::npos ? address : address.substr(at + 1));
}

class CAuthResultsReader {
public:
    explicit CAuthResultsReader(std::string_view text) : m_text(text) {}

    bool Read(AuthResultsField& field)
    {
        field = AuthResultsField();
        if (!SkipCfws() || !ReadValue(field.authservId) || field.authservId.empty()) {
            return false;
        }
        if (!SkipCfws()) {
            return false;
        }
        if (IsDigit(Peek())) {
            ReadWhile(IsDigit);
            if (!SkipCfws()) {
                return false;
            }
        }
        while (!AtEnd()) {
            if (Peek() != ';') {
                return false;
            }
            ++m_pos;
            AuthResultEntry entry;
            if (ReadResult(entry)) {
                if (!entry.method.empty()) {
                    field.results.push_back(std::move(entry));
                }
            } else {
                SkipToNextResult();
            }
        }
        return true;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsKeywordChar(char c)
    {
        return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    }
    // token of RFC 2045: no controls, space or tspecials.
    static bool IsTokenChar(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
    }
    // A pvalue ends at white space, a comment, a quote or the next result.
    static bool IsPvalueChar(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F && c != ';' && c != '(' && c != ')' && c != '"';
    }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    template <typename Pred>
    std::string_view ReadWhile(Pred pred)
    {
        const std::size_t start = m_pos;
        while (!AtEnd() && pred(m_text[m_pos])) {
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // Skips white space (folding included) and comments, which nest and may hold quoted pairs.
    // False for a comment that is never closed.
    bool SkipCfws()
    {
        while (!AtEnd()) {
            const char c = Peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '(') {
                if (!SkipComment()) {
                    return false;
                }
            } else {
                break;
            }
        }
        return true;
    }

    bool SkipComment()
    {
        int depth = 0;
        while (!AtEnd()) {
            const char c = m_text[m_pos++];
            if (c == '\\') {
                if (AtEnd()) {
                    return false;
                }
                ++m_pos;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    // A quoted string at the current position, its quoted pairs resolved.
    bool ReadQuoted(std::string& out)
    {
        ++m_pos; // opening quote
        while (!AtEnd()) {
            char c = m_text[m_pos++];
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (AtEnd()) {
                    return false;
                }
                c = m_text[m_pos++];
            }
            out += c;
        }
        return false;
    }

    // value = token / quoted-string
    bool ReadValue(std::string& out)
    {
        out.clear();
        if (Peek() == '"') {
            return ReadQuoted(out);
        }
        out = ReadWhile(IsTokenChar);
        return !out.empty();
    }

    // pvalue = value / [[local-part] "@"] domain-name; the local part may be quoted.
    bool ReadPvalue(std::string& out)
    {
        out.clear();
        if (!SkipCfws()) {
            return false;
        }
        if (Peek() == '"') {
            if (!ReadQuoted(out)) {
                return false;
            }
            if (Peek() != '@') {
                return true;
            }
        }
        out += ReadWhile(IsPvalueChar);
        return !out.empty();
    }

    bool Expect(char c)
    {
        if (!SkipCfws() || Peek() != c) {
            return false;
        }
        ++m_pos;
        return SkipCfws();
    }

    std::string ReadKeyword() { return AsciiLowered(ReadWhile(IsKeywordChar)); }

    // One resinfo after its ";". An empty entry (a trailing ";" or "none") is no syntax error.
    bool ReadResult(AuthResultEntry& entry)
    {
        if (!SkipCfws()) {
            return false;
        }
        if (AtEnd()) {
            return true;
        }
        entry.method = ReadKeyword();
        if (entry.method.empty() || !SkipCfws()) {
            return false;
        }
        if (entry.method == "none" && AtEnd()) {
            entry.method.clear();
            return true;
        }
        if (Peek() == '/') {
            ++m_pos;
            if (!SkipCfws() || ReadWhile(IsDigit).empty()) {
                return false;
            }
        }
        if (!Expect('=')) {
            return false;
        }
        entry.result = ReadKeyword();
        if (entry.result.empty()) {
            return false;
        }
        for (;;) {
            if (!SkipCfws()) {
                return false;
            }
            if (AtEnd() || Peek() == ';') {
                return true;
            }
            AuthResultProperty property;
            property.type = ReadKeyword();
            if (property.type.empty() || !SkipCfws()) {
                return false;
            }
            if (Peek() == '=') { // reason=... or a provider's own addition: read over
                ++m_pos;
                std::string ignored;
                if (!ReadPvalue(ignored)) {
                    return false;
                }
                continue;
            }
            if (!Expect('.')) {
                return false;
            }
            property.property = ReadKeyword();
            if (property.property.empty() || !Expect('=') || !ReadPvalue(property.value)) {
                return false;
            }
            entry.properties.push_back(std::move(property));
        }
    }

    // After a syntax error: on to the next ";" outside quotes and comments, or to the end.
    void SkipToNextResult()
    {
        while (!AtEnd() && Peek() != ';') {
            if (Peek() == '"') {
                std::string ignored;
                if (!ReadQuoted(ignored)) {
                    m_pos = m_text.size();
                }
            } else if (Peek() == '(') {
                if (!SkipComment()) {
                    m_pos = m_text.size();
                }
            } else {
                ++m_pos;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// True when the entry has at least one type.property and every one of them lies in domain.
// requireOne false: none at all is fine too.
bool PropertiesInDomain(const AuthResultEntry& entry, std::string_view type, std::string_view property,
                        const std::string& domain, bool requireOne)
{
    bool found = false;
    for (const AuthResultProperty& p : entry.properties) {
        if (p.type == type && p.property == property) {
            if (LoweredDomainAfterLastAt(p.value) != domain) {
                return false;
            }
            found = true;
        }
    }
    return found || !requireOne;
}

bool VouchesForDomain(const AuthResultEntry& entry, const std::string& domain)
{
    if (entry.result != "pass") {
        return false;
    }
    if (entry.method == "dmarc") {
        return PropertiesInDomain(entry, "header", "from", domain, false);
    }
    if (entry.method == "dkim") {
        return PropertiesInDomain(entry, "header", "d", domain, true);
    }
    if (entry.method == "spf") {
        return PropertiesInDomain(entry, "smtp", "mailfrom", domain, true);
    }
    return false;
}

} // namespace

bool ParseAuthResults(std::string_view value, AuthResultsField& field)
{
    CAuthResultsReader reader(value);
    if (reader.Read(field)) {
        return true;
    }
    field.results.clear();
    return false;
}

bool VouchesForSender(const std::vector<std::string>& fieldValues, std::string_view trustedId,
                      std::string_view fromAddress)
{
    if (trustedId.empty() || fromAddress.find('@') == std::string_view::npos) {
        return false;
    }
    const std::string domain = LoweredDomainAfterLastAt(fromAddress);
    if (domain.empty()) {
        return false;
    }
    for (const std::string& value : fieldValues) {
        AuthResultsField field;
        if (!ParseAuthResults(value, field) || field.authservId != trustedId) {
            continue;
        }
        for (const AuthResultEntry& entry : field.results) {
            if (VouchesForDomain(entry, domain)) {
                return true;
            }
        }
    }
    return false;
}

std::string TrustedVerdict(const std::vector<std::string>& fieldValues, std::string_view trustedId)
{
    std::string verdict;
    for (const std::string& value : fieldValues) {
        AuthResultsField field;
        if (trustedId.empty() || !ParseAuthResults(value, field) || field.authservId != trustedId) {
            continue;
        }
        for (const AuthResultEntry& entry : field.results) {
            verdict += (verdict.empty() ? "" : "; ") + entry.method + "=" + entry.result;
            for (const AuthResultProperty& p : entry.properties) {
                verdict += " " + p.type + "." + p.property + "=" + p.value;
            }
        }
    }
    return verdict;
}
