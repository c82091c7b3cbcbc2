#pragma once
// The installed store: creating a new store file with its tables, indexes and initial settings.
// The program itself never creates a store; memora-initdb and the tests do.

#include <string>
#include <utility>
#include <vector>

enum class StoreCreateResult {
    Created,
    Exists,  // the path is taken; nothing was touched
    Failed,  // nothing is left behind
};

// Creates a new encrypted store file at `path` (mode 0600) keyed with `password`: the tables user,
// memora, def_data, mail and mail_error, the indexes their queries use, and one def_data row for
// every settings key with its initial value. All or nothing; never overwrites.
StoreCreateResult CreateStoreFile(const std::string& path, const std::string& password);

// The settings rows a new store starts with, in key order: key and initial value (Shift_JIS;
// empty means NULL).
const std::vector<std::pair<std::string, std::string>>& InitialSettings();
