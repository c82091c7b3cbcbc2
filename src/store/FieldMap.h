#pragma once
// FieldMap and RowList: the shapes every store statement reads and writes. A FieldMap maps a
// column or placeholder name to its text (Shift_JIS bytes); a RowList is the ordered result of one
// select. The list owns its rows: releasing it (releaseVector, ReleaseRows) or dropping it frees them.

#include <map>
#include <string>
#include <vector>

using FieldMap = std::map<std::string, std::string>;
using RowList = std::vector<FieldMap>;

// The value under `key`, or empty text when the key is absent: readers treat both alike.
inline const std::string& FieldValue(const FieldMap& row, const std::string& key)
{
    static const std::string kEmpty;
    const auto it = row.find(key);
    return it == row.end() ? kEmpty : it->second;
}
