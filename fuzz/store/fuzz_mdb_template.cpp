// Store templates against hostile values: whatever the template, no byte of a value may reach the
// SQL text; values only ever become bound parameters. Input: the template, then (after the first
// NUL) the value given to every placeholder.

#include "store/MdbTemplate_p.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A byte sequence no template of the input can hold (0x7F is dropped from it), put into the value.
constexpr std::string_view kMarker = "\x7F" "VALUE" "\x7F";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    std::string sqlTemplate(input.substr(0, split));
    std::erase(sqlTemplate, '\x7F');
    // The marker goes after the value's first byte, so a caller-quoted value ('...') stays quoted.
    std::string value(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    value.insert(value.empty() ? 0 : 1, kMarker);

    FieldMap params;
    for (const char* name : {"v", "w", "key", "user_id", "memora_id"}) {
        params[name] = value;
    }
    const MdbColumnLookup columnsOf = [](const std::string&) {
        return std::vector<std::string>{"a", "user_id", "memora"};
    };
    MdbStatement statement;
    std::string error;
    if (CompileMdbTemplate(sqlTemplate, params, columnsOf, statement, error)) {
        if (statement.sql.find(kMarker) != std::string::npos) {
            std::abort();
        }
    } else if (error.find(kMarker) != std::string::npos) {
        std::abort();  // reasons never quote a value either
    }
    return 0;
}
