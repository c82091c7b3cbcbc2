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

// Fills `out`; on refusal returns false with the reason in `error` (which never quotes a value).
[[nodiscard]] bool CompileMdbTemplate(std::string_view sqlTemplate, const FieldMap& params,
                                      const MdbColumnLookup& columnsOf, MdbStatement& out,
                                      std::string& error);

// `name` as a double-quoted SQL identifier.
std::string QuoteMdbIdentifier(const std::string& name);

// The table a statement works on: the name after its first UPDATE, INTO or FROM; empty if none.
std::string MdbStatementTable(std::string_view sqlTemplate);
