// The mdb-json line reader against any line: it never crashes, and a row it reads, written out
// again as mdb-json writes rows, reads back as the same row.

#include "store/MigrationMdbJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A JSON string as mdb-json writes one: '"' and '\' escaped, control characters as \u00XX.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Line(const MdbJsonRow& row)
{
    std::string line = "{";
    for (const auto& [name, value] : row) {
        if (line.size() > 1) {
            line += ',';
        }
        line += Quoted(name) + ":" + (value.quoted ? Quoted(value.text) : value.text);
    }
    return line + "}\n";
}

bool SameRow(const MdbJsonRow& a, const MdbJsonRow& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || a[i].second.text != b[i].second.text ||
            a[i].second.quoted != b[i].second.quoted) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    MdbJsonRow row;
    std::string error;
    if (!ParseMdbJsonLine(line, row, error)) {
        if (error.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    MdbJsonRow again;
    if (!ParseMdbJsonLine(Line(row), again, error) || !SameRow(row, again)) {
        std::abort();
    }
    return 0;
}
