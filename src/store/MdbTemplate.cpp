// Placeholder rules of the store templates: every value becomes a bound parameter; only a column
// name taken from the database's own schema is ever written into the SQL text.

#include "store/MdbTemplate_p.h"

#include "runtime/AsciiText.h"

#include <charconv>
#include <string>

namespace {

// Compared with the whole name and with case, so ?keys and ?KEY are ordinary values.
constexpr std::string_view kColumnPlaceholder = "key";

std::size_t NameLength(std::string_view text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size() && IsMdbNameChar(text[end])) {
        ++end;
    }
    return end - from;
}

bool IsQuoteChar(char c) { return c == '\'' || c == '"'; }

// Binding of a bare placeholder's value (number, NULL or caller-quoted text).
bool BareBinding(const std::string& value, MdbBinding& binding)
{
    if (value.empty() || EqualsAsciiNoCase(value, "null")) {
        binding.kind = MdbBinding::Kind::Null;
        return true;
    }
    // Only the outer quotes are removed: '' binds empty text, and a doubled quote inside stays
    // doubled. A lone quote has length 1 and ends as a refused number.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        binding.kind = MdbBinding::Kind::Text;
        binding.text = value.substr(1, value.size() - 2);
        return true;
    }
    const char* first = value.data();
    const char* last = first + value.size();
    const auto [end, ec] = std::from_chars(first, last, binding.number);
    // The number must use up the whole value. "-5" passes; "12a" stops at the a, "+5" and " 5" do
    // not start a number for from_chars, and one too large for the field sets ec, so all of these
    // are refused.
    if (ec != std::errc() || end != last) {
        return false;
    }
    binding.kind = MdbBinding::Kind::Integer;
    return true;
}

}  // namespace

bool IsMdbNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Precondition: text[from] is the opening quote. A doubled quote stands for one inside the text,
// so for 'a''b' followed by more SQL the answer is 6. Without a closing quote the rest of the text
// counts as quoted.
std::size_t MdbQuotedLength(std::string_view text, std::size_t from)
{
    const char quote = text[from];
    std::size_t i = from + 1;
    while (i < text.size()) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1 - from;
        }
        ++i;
    }
    return text.size() - from;
}

// Doubling an inner quote keeps the name one identifier: a"b becomes "a""b".
std::string QuoteMdbIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

// Scans word by word and answers the name right after the first UPDATE, INTO or FROM, quoted or
// bare. In DELETE FROM "Log" WHERE ... the word FROM sets tableNext and the next token gives Log.
// Empty when no such name is found.
std::string MdbStatementTable(std::string_view sqlTemplate)
{
    bool tableNext = false;
    std::size_t i = 0;
    while (i < sqlTemplate.size()) {
        const char c = sqlTemplate[i];
        if (IsQuoteChar(c)) {
            const std::size_t length = MdbQuotedLength(sqlTemplate, i);
            // Only double quotes hold an identifier. Text in single quotes is skipped whole, so a
            // keyword inside it is not taken for one.
            if (tableNext && c == '"' && length >= 2) {
                return std::string(sqlTemplate.substr(i + 1, length - 2));
            }
            tableNext = false;
            i += length;
        } else if (IsMdbNameChar(c)) {
            const std::size_t length = NameLength(sqlTemplate, i);
            const std::string_view word = sqlTemplate.substr(i, length);
            if (tableNext) {
                return std::string(word);
            }
            tableNext = EqualsAsciiNoCase(word, "update") || EqualsAsciiNoCase(word, "into") ||
                        EqualsAsciiNoCase(word, "from");
            i += length;
        } else {
            // A placeholder in the table's place is no table name; without this reset, FROM ?name
            // would answer "name".
            if (c == '?') {
                tableNext = false;
            }
            ++i;
        }
    }
    return {};
}

// Walks the template once from left to right, copying SQL and replacing placeholders. Each
// occurrence gets its own binding, so a name used twice is bound twice: a='?x' OR b='?x' becomes
// a=$1 OR b=$2 in the numbered style. After false, `out` may hold a partly built statement and
// must not be run.
bool CompileMdbTemplate(std::string_view sqlTemplate, const FieldMap& params,
                        const MdbColumnLookup& columnsOf, MdbStatement& out, std::string& error,
                        MdbParameterStyle style)
{
    out = MdbStatement{};
    // Call it after the binding has been added: the number is the count of bindings, so the first
    // one is written $1.
    const auto addParameter = [&out, style] {
        if (style == MdbParameterStyle::Question) {
            out.sql += '?';
        } else {
            out.sql += '$';
            out.sql += std::to_string(out.bindings.size());
        }
    };
    std::size_t i = 0;
    while (i < sqlTemplate.size()) {
        const char c = sqlTemplate[i];
        const bool quotedPlaceholder = c == '\'' && i + 1 < sqlTemplate.size() &&
                                       sqlTemplate[i + 1] == '?';
        if (quotedPlaceholder) {
            const std::size_t length = NameLength(sqlTemplate, i + 2);
            const std::size_t close = i + 2 + length;
            // The closing quote must follow the name directly. Anything else, such as '?x y' or
            // '?', is an ordinary literal and is copied by the quote branch below.
            if (length > 0 && close < sqlTemplate.size() && sqlTemplate[close] == '\'') {
                const std::string name(sqlTemplate.substr(i + 2, length));
                const auto it = params.find(name);
                if (it == params.end()) {
                    error = "no value for ?" + name;
                    return false;
                }
                out.bindings.push_back({MdbBinding::Kind::Text, it->second, 0});
                addParameter();
                i = close + 1;
                continue;
            }
        }
        // Quoted text is copied in one piece, so a question mark inside it never becomes a
        // placeholder.
        if (IsQuoteChar(c)) {
            const std::size_t length = MdbQuotedLength(sqlTemplate, i);
            out.sql.append(sqlTemplate.substr(i, length));
            i += length;
            continue;
        }
        if (c == '?' && i + 1 < sqlTemplate.size() && IsMdbNameChar(sqlTemplate[i + 1])) {
            const std::size_t length = NameLength(sqlTemplate, i + 1);
            const std::string name(sqlTemplate.substr(i + 1, length));
            // Moves past the placeholder now, because both branches below go on with the next
            // round.
            i += 1 + length;
            const auto it = params.find(name);
            if (it == params.end()) {
                error = "no value for ?" + name;
                return false;
            }
            if (name == kColumnPlaceholder) {
                const std::string table = MdbStatementTable(sqlTemplate);
                // Without a table the lookup is not called, and the empty list leads to the
                // refusal below.
                const std::vector<std::string> columns = table.empty() ? std::vector<std::string>{}
                                                                       : columnsOf(table);
                bool found = false;
                for (const std::string& column : columns) {
                    // The caller's spelling only selects the column and is never written out: for
                    // a table with the column Name, the value "name" puts "Name" into the
                    // statement. No parameter is added, since SQL cannot bind an identifier.
                    if (EqualsAsciiNoCase(column, it->second)) {
                        out.sql += QuoteMdbIdentifier(column);
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    error = "?key names no column of table " + table;
                    return false;
                }
                continue;
            }
            MdbBinding binding;
            if (!BareBinding(it->second, binding)) {
                error = "?" + name + " is not a number";
                return false;
            }
            out.bindings.push_back(std::move(binding));
            addParameter();
            continue;
        }
        out.sql += c;
        ++i;
    }
    return true;
}
