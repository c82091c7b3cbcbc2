#pragma once
// Turns a store template with named placeholders into SQL with anonymous "?" parameters and the
// list of values to bind, by the rules in MdbAccess.h. Internal to the store library.

#include "store/FieldMap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct MdbBinding {
    enum class Kind { Text, Integer, Null };
    Kind kind = Kind::Null;
    std::string text;
    std::int64_t number = 0;
};

struct MdbStatement {
    std::string sql;
    std::vector<MdbBinding> bindings;
};

// The columns of a table as the database spells them; empty when the table does not exist.
using MdbColumnLookup = std::function<std::vector<std::string>(const std::string& table)>;

// How the compiled SQL marks its parameters: "?" (SQLite) or "$1", "$2", ... (PostgreSQL).
enum class MdbParameterStyle { Question, Numbered };

// Fills `out`; on refusal returns false with the reason in `error` (which never quotes a value).
[[nodiscard]] bool CompileMdbTemplate(std::string_view sqlTemplate, const FieldMap& params,
                                      const MdbColumnLookup& columnsOf, MdbStatement& out,
                                      std::string& error,
                                      MdbParameterStyle style = MdbParameterStyle::Question);

// A letter, digit or "_": the characters of placeholder names and SQL words.
bool IsMdbNameChar(char c);
// Length of the quoted run that starts at `from` (quote char included on both ends; a doubled quote
// inside stays inside). An unterminated run reaches the end of the text.
std::size_t MdbQuotedLength(std::string_view text, std::size_t from);

// `name` as a double-quoted SQL identifier.
std::string QuoteMdbIdentifier(const std::string& name);

// The table a statement works on: the name after its first UPDATE, INTO or FROM; empty if none.
std::string MdbStatementTable(std::string_view sqlTemplate);
