#pragma once
// Reading one line of mdb-json's output (mdbtools 1.0): one row of an Access table as one JSON
// object on one line, keys in column order, e.g.
//   {"memora_id":12,"from_id":"0123456789ABCDEF","memora":"\u0093\"quoted\"","ret_read_date":"..."}
// Texts are JSON strings in the output charset (UTF-8): mdb-json escapes '"' and '\' with a
// backslash and control characters as \u00XX, and leaves every other byte as it is. Numbers,
// booleans and currencies are bare. A NULL column is left out of the object. OLE and binary columns
// are objects {"$binary": "<base64>", "$type": "00"}, which no table of the board has, so they are
// refused. Standard JSON escapes (\n, \uXXXX with surrogate pairs) are understood as well.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MdbJsonValue {
    std::string text;  // a string's decoded bytes, or a bare value as printed
    bool quoted = false;
};

// The columns of one row, in the line's order; a column that is not there is NULL.
using MdbJsonRow = std::vector<std::pair<std::string, MdbJsonValue>>;

// Parses one line (a trailing CR or LF is allowed). False, with the reason in `error` (English,
// for the tool's report; it never quotes a value), on anything that is not one flat object.
[[nodiscard]] bool ParseMdbJsonLine(std::string_view line, MdbJsonRow& row, std::string& error);
