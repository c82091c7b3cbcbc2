// The five steps of the migration; see MigrationSteps_p.h.
//
// Tables are copied set-wise (INSERT ... SELECT) in about a hundred slices by rowid, one progress
// update per slice: row by row, 100,000 messages took a statement each and a progress message
// each. Values are compared as stored: both files come from the same schema, so a value changed on
// the way (a type conversion included) is a difference and stops the migration.

#include "store/MigrationSteps_p.h"

#include "store/MdbTemplate_p.h"
#include "runtime/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>

namespace {

// Progress updates per table, at most.
constexpr long long kSlicesPerTable = 100;

// One old key can feed two new ones: the old mail_password goes to both mail_smtp_password and
// mail_pop_password.
struct KeyRename {
    const char* oldKey;
    const char* newKey;
    const char* alsoKey;  // null: none
};

// Keys of the previous version and where their values go.
constexpr KeyRename kKeyRenames[] = {
    {"mail_server_ip", "mail_smtp_ip", "mail_pop_ip"},
    {"mail_server_port", "mail_smtp_port", nullptr},
    {"mail_acount", "mail_smtp_acount", "mail_pop_acount"},
    {"mail_password", "mail_smtp_password", "mail_pop_password"},
};

struct SettingValue {
    std::string text;
    bool null = true;
    // Two nulls are equal whatever their text, but a null and an empty string differ. CopySettings
    // relies on this to notice a value that should have become NULL and did not.
    bool operator==(const SettingValue& other) const
    {
        return null == other.null && (null || text == other.text);
    }
};

std::string Number(long long value) { return std::to_string(value); }

std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// The old key whose value a key of the new version takes when the old store lacks that key.
const char* RenamedFrom(const std::string& key)
{
    for (const KeyRename& rename : kKeyRenames) {
        if (key == rename.newKey || (rename.alsoKey != nullptr && key == rename.alsoKey)) {
            return rename.oldKey;
        }
    }
    return nullptr;
}

// True when an old key reaches some key of the new version, under its own name or a new one.
bool Carried(const std::string& oldKey, const std::map<std::string, SettingValue>& master)
{
    if (master.count(oldKey) != 0) {
        return true;
    }
    for (const KeyRename& rename : kKeyRenames) {
        // Asks only whether a target key exists in the master, not whose value ended up in it. An
        // old key therefore counts as carried even where a value already stored under the new name
        // took precedence.
        if (oldKey == rename.oldKey &&
            (master.count(rename.newKey) != 0 ||
             (rename.alsoKey != nullptr && master.count(rename.alsoKey) != 0))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The table name is put into SQL without quotes, and the step text is kept as a bare pointer for
// later messages, so both have to be fixed literals.
struct CMigrationSteps::TableRule {
    const char* table;
    const char* stepText;
    std::vector<const char*> required;  // a row with any of these empty is not carried over
    const char* renumbered;             // a column the new store numbers anew; null: none
};

// Expects a connection in which the old store is "main" and the new copy is attached as "work";
// the statements below address both by these names. The connection is held by reference and must
// outlive the steps. A null progress is allowed.
CMigrationSteps::CMigrationSteps(CMdbAccess& db, IMigrationProgress* progress)
    : m_db(db), m_progress(progress)
{
}

// Works out in memory what the new settings table must hold, updates the keys that get an old
// value, then reads the table back and compares. The master decides which keys exist: rows are
// updated but never added, so an old key without a target is just counted as skipped.
bool CMigrationSteps::CopySettings(MigrationTableCount& count)
{
    m_stepText = "諸設定";
    count = {"def_data", 0, 0};
    if (m_progress != nullptr) {
        m_progress->OnStepText(m_stepText);
    }
    RowList oldRows;
    RowList masterRows;
    if (m_db.selectMdb("SELECT column_name, column_value FROM main.def_data ORDER BY rowid",
                       oldRows) < 0 ||
        m_db.selectMdb("SELECT column_name, column_value, column_value IS NULL AS absent "
                       "FROM work.def_data", masterRows) < 0) {
        return failStatement(m_stepText);
    }
    std::map<std::string, std::string> old;  // NULL and empty alike: both become NULL
    for (const FieldMap& row : oldRows) {
        // Rows come in rowid order, so when a key occurs twice the later row wins.
        old[FieldValue(row, "column_name")] = FieldValue(row, "column_value");
    }
    std::map<std::string, SettingValue> expected;
    for (const FieldMap& row : masterRows) {
        expected[FieldValue(row, "column_name")] = {FieldValue(row, "column_value"),
                                                    FieldValue(row, "absent") == "1"};
    }
    // A key the old store has under the new name wins over the value of its old name.
    std::vector<std::string> updated;
    for (auto& [key, value] : expected) {
        auto source = old.find(key);
        if (source == old.end()) {
            const char* oldKey = RenamedFrom(key);
            source = oldKey == nullptr ? old.end() : old.find(oldKey);
        }
        if (source != old.end()) {
            // An empty old value is expected as null, in line with the NULLIF in the UPDATE. It
            // still replaces the master's default.
            value = {source->second, source->second.empty()};
            updated.push_back(key);
        }
    }
    for (std::size_t i = 0; i < updated.size(); ++i) {
        const SettingValue& value = expected[updated[i]];
        // Anything but exactly one changed row is a failure, so a key that is missing or doubled
        // in the copy stops the step.
        if (m_db.updateMdb("UPDATE work.def_data SET column_value = NULLIF('?column_value', '') "
                           "WHERE column_name = '?column_name'",
                           {{"column_value", value.text}, {"column_name", updated[i]}}) != 1) {
            return failStatement(m_stepText);
        }
        if (m_progress != nullptr) {
            m_progress->OnStepProgress(static_cast<int>(i + 1), static_cast<int>(updated.size()));
        }
    }
    // The whole table is read again, not just the updated keys, so a change to a setting that
    // should have kept its default is noticed as well.
    masterRows.clear();
    if (m_db.selectMdb("SELECT column_name, column_value, column_value IS NULL AS absent "
                       "FROM work.def_data", masterRows) < 0) {
        return failStatement(m_stepText);
    }
    std::map<std::string, SettingValue> copied;
    for (const FieldMap& row : masterRows) {
        copied[FieldValue(row, "column_name")] = {FieldValue(row, "column_value"),
                                                  FieldValue(row, "absent") == "1"};
    }
    if (copied != expected) {
        return failCheck(m_stepText);
    }
    // Counts keys of the old store, not rows of the new one. An old mail_server_ip that fills both
    // mail_smtp_ip and mail_pop_ip adds one to carried.
    for (const auto& entry : old) {
        ++(Carried(entry.first, expected) ? count.carried : count.skipped);
    }
    if (m_progress != nullptr) {
        m_progress->OnStepEnd();
    }
    return true;
}

bool CMigrationSteps::CopyUsers(MigrationTableCount& count)
{
    static const TableRule kRule{"user", "ユーザ", {"user_id"}, nullptr};
    return copyTable(kRule, count);
}

bool CMigrationSteps::CopyMessages(MigrationTableCount& count)
{
    static const TableRule kRule{"memora", "伝言", {"memora_date", "from_id", "to_id"}, nullptr};
    return copyTable(kRule, count);
}

bool CMigrationSteps::CopyTakenMail(MigrationTableCount& count)
{
    static const TableRule kRule{"mail", "メール", {"uid"}, nullptr};
    return copyTable(kRule, count);
}

bool CMigrationSteps::CopyMailErrors(MigrationTableCount& count)
{
    // With no required columns each row is carried over. error_no is left out of the INSERT, so
    // the new store assigns it, and out of the comparison too.
    static const TableRule kRule{"mail_error", "メールエラー", {}, "error_no"};
    return copyTable(kRule, count);
}

// Carries over the AUTOINCREMENT counter of the messages, so that ids used in the old store are
// not given out again. Must run after CopyMessages, because it reads the largest id from the
// copied table.
bool CMigrationSteps::KeepMessageCounter()
{
    m_stepText = "伝言";
    long long oldCounters = 0;
    long long newCounters = 0;
    long long oldSequence = 0;
    long long largest = 0;
    // SQLite creates sqlite_sequence only once a file has an AUTOINCREMENT table, so each file is
    // asked first. Reading it from an old store without one would be an error.
    const std::string counters = ".sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'";
    if (!number("SELECT count(*) AS n FROM main" + counters, oldCounters) ||
        !number("SELECT count(*) AS n FROM work" + counters, newCounters) ||
        (oldCounters > 0 &&
         !number("SELECT coalesce(max(seq), 0) AS n FROM main.sqlite_sequence "
                 "WHERE name = 'memora'", oldSequence)) ||
        !number("SELECT coalesce(max(memora_id), 0) AS n FROM work.memora", largest)) {
        return failStatement(m_stepText);
    }
    // The counter can be ahead of the largest id when the newest messages were deleted: with a
    // counter of 120 and a largest id of 97 it stays at 120, and the next message gets 121.
    const long long next = std::max(oldSequence, largest);
    if (next == 0 || newCounters == 0) {
        return true;
    }
    // Deleted and inserted rather than updated, because the copied rows may or may not have left a
    // counter row; either way one row remains. failStatement is reached only when a statement
    // failed, and its false becomes the result.
    return (run("DELETE FROM work.sqlite_sequence WHERE name = 'memora'") &&
            run("INSERT INTO work.sqlite_sequence (name, seq) VALUES ('memora', ?seq)",
                {{"seq", Number(next)}})) ||
           failStatement(m_stepText);
}

// Leaves the mark in the working copy, with the digest and time handed in. The CREATE has no IF
// NOT EXISTS, so a copy that already carries the mark makes this step fail.
bool CMigrationSteps::MarkMigrated(const std::string& masterSha256, const std::string& time)
{
    m_stepText = "移行済みの印";
    return (run(std::string("CREATE TABLE work.") + kMigrationMarkTable +
                " (master_sha256 TEXT NOT NULL, migration_date TEXT NOT NULL)") &&
            run(std::string("INSERT INTO work.") + kMigrationMarkTable +
                    " (master_sha256, migration_date) VALUES ('?sha', '?date')",
                {{"sha", masterSha256}, {"date", time}})) ||
           failStatement(m_stepText);
}

// Builds the column list, the value list and the row filter once and hands the same strings to
// copyRows and verifyTable. The check therefore compares exactly what the copy was meant to write;
// a change to one side only would make it fail.
bool CMigrationSteps::copyTable(const TableRule& rule, MigrationTableCount& count)
{
    m_stepText = rule.stepText;
    count = {rule.table, 0, 0};
    if (m_progress != nullptr) {
        m_progress->OnStepText(m_stepText);
    }
    std::vector<std::string> shared;
    if (!sharedColumns(rule, shared)) {
        return false;
    }
    std::vector<std::string> values;
    for (const std::string& column : shared) {
        // Empty strings become NULL on the way. Other values pass unchanged, a number 0 included.
        values.push_back("NULLIF(" + column + ", '')");
    }
    std::vector<std::string> conditions;
    for (const char* required : rule.required) {
        // Treats NULL and '' alike, so either one in a required column keeps the row out.
        conditions.push_back("NULLIF(" + QuoteMdbIdentifier(required) + ", '') IS NOT NULL");
    }
    const std::string filter = conditions.empty() ? "1" : Joined(conditions, " AND ");
    const std::string columns = Joined(shared, ", ");
    const std::string valueList = Joined(values, ", ");
    long long total = 0;
    if (!number(std::string("SELECT count(*) AS n FROM main.") + rule.table, total)) {
        return failStatement(m_stepText);
    }
    if (!copyRows(rule, columns, valueList, filter, static_cast<int>(total)) ||
        !verifyTable(rule, columns, valueList, filter, count)) {
        return false;
    }
    // What the filter held back: of 1000 old rows with 12 lacking a user_id, 988 are carried and
    // 12 skipped.
    count.skipped = static_cast<int>(total) - count.carried;
    if (m_progress != nullptr) {
        m_progress->OnStepEnd();
    }
    return true;
}

// Goes through the new table's columns and keeps those the old table also has, ignoring case.
// `columns` receives quoted names and is only appended to, so it must come in empty. New columns
// unknown to the old store are not named in the INSERT and get their defaults.
bool CMigrationSteps::sharedColumns(const TableRule& rule, std::vector<std::string>& columns)
{
    RowList oldColumns;
    RowList newColumns;
    if (m_db.selectMdb(std::string("PRAGMA main.table_info(") + rule.table + ")", oldColumns) < 0 ||
        m_db.selectMdb(std::string("PRAGMA work.table_info(") + rule.table + ")", newColumns) < 0) {
        return failStatement(m_stepText);
    }
    std::vector<std::string> names;
    for (const FieldMap& column : newColumns) {
        const std::string& name = FieldValue(column, "name");
        const bool inOld = std::any_of(oldColumns.begin(), oldColumns.end(), [&](const FieldMap& old) {
            return EqualsAsciiNoCase(FieldValue(old, "name"), name);
        });
        if (inOld && (rule.renumbered == nullptr || !EqualsAsciiNoCase(name, rule.renumbered))) {
            names.push_back(name);
            columns.push_back(QuoteMdbIdentifier(name));
        }
    }
    // The filter names these columns, so a table without one of them is turned away before any row
    // is copied. The comparison is exact, so a rule has to spell the name as the new schema does.
    for (const char* required : rule.required) {
        if (std::find(names.begin(), names.end(), required) == names.end()) {
            return failCheck(m_stepText);
        }
    }
    // table_info returns no rows for a missing table instead of an error, so a missing table is
    // caught here even if its rule requires no columns.
    return !columns.empty() || failCheck(m_stepText);
}

// Walks the table in rowid ranges that include `high` but not `low`. The end of a range is found
// by counting real rows, so gaps in the rowids do not make slices uneven. The filter applies only
// to the INSERT; slices and `total` count skipped rows too.
bool CMigrationSteps::copyRows(const TableRule& rule, const std::string& columns,
                               const std::string& values, const std::string& filter, int total)
{
    const std::string table = rule.table;
    // Rounded up, and at least 1 so that OFFSET is not negative: 250 rows give (250 + 99) / 100 =
    // 3 rows a slice, so 83 full slices and a last one of a single row.
    const long long slice = std::max(1LL, (total + kSlicesPerTable - 1) / kSlicesPerTable);
    const std::string sliceEnd = "SELECT rowid AS r FROM main." + table +
                                 " WHERE rowid > ?low ORDER BY rowid LIMIT 1 OFFSET ?skip";
    const std::string insert = "INSERT INTO work." + table + " (" + columns + ") SELECT " + values +
                               " FROM main." + table +
                               " WHERE rowid > ?low AND rowid <= ?high AND " + filter +
                               " ORDER BY rowid";
    // Starts at the bottom of the range, since SQLite rowids can be negative.
    long long low = std::numeric_limits<std::int64_t>::min();
    long long position = 0;
    for (;;) {
        RowList end;
        if (m_db.selectMdb(sliceEnd, end, {{"low", Number(low)}, {"skip", Number(slice - 1)}}) < 0) {
            return failStatement(m_stepText);
        }
        // No row at the offset means that fewer than a full slice remain. `high` then stays at the
        // maximum and the INSERT takes the rest. An empty table comes here at once and copies
        // nothing.
        const bool last = end.empty();
        long long high = std::numeric_limits<std::int64_t>::max();
        const std::string& endText = last ? std::string() : FieldValue(end.front(), "r");
        if (!last && std::from_chars(endText.data(), endText.data() + endText.size(), high).ec !=
                         std::errc()) {
            return failStatement(m_stepText);
        }
        if (m_db.insertMdb(insert, {{"low", Number(low)}, {"high", Number(high)}}) < 0) {
            return failStatement(m_stepText);
        }
        position = last ? total : std::min<long long>(total, position + slice);
        if (m_progress != nullptr && total > 0) {
            m_progress->OnStepProgress(static_cast<int>(position), total);
        }
        if (last) {
            return true;
        }
        // The next range begins just after this one's last row, so no row is copied twice or left
        // out between them.
        low = high;
    }
}

// Compares the rows as sets in both directions and then by number. All of the work table is
// compared, so a row that was there before the copy and is not in the old store counts as extra.
bool CMigrationSteps::verifyTable(const TableRule& rule, const std::string& columns,
                                  const std::string& values, const std::string& filter,
                                  MigrationTableCount& count)
{
    const std::string table = rule.table;
    const std::string carried = "SELECT " + values + " FROM main." + table + " WHERE " + filter;
    const std::string copied = "SELECT " + columns + " FROM work." + table;
    long long missing = 0;
    long long extra = 0;
    long long carriedRows = 0;
    long long copiedRows = 0;
    // EXCEPT treats NULLs as equal but drops duplicates: two equal old rows and one copied row
    // leave nothing in either direction. Only the counts, 2 against 1, show the loss.
    if (!number("SELECT count(*) AS n FROM (" + carried + " EXCEPT " + copied + ")", missing) ||
        !number("SELECT count(*) AS n FROM (" + copied + " EXCEPT " + carried + ")", extra) ||
        !number("SELECT count(*) AS n FROM main." + table + " WHERE " + filter, carriedRows) ||
        !number("SELECT count(*) AS n FROM work." + table, copiedRows)) {
        return failStatement(m_stepText);
    }
    if (missing != 0 || extra != 0 || carriedRows != copiedRows) {
        return failCheck(m_stepText);
    }
    count.carried = static_cast<int>(carriedRows);
    return true;
}

// Reads one whole number; the query must return a single row and name its column n. Otherwise the
// answer is false and `value` keeps what it had.
bool CMigrationSteps::number(const std::string& sql, long long& value, const FieldMap& params)
{
    RowList rows;
    if (m_db.selectMdb(sql, rows, params) != 1) {
        return false;
    }
    const std::string& text = FieldValue(rows.front(), "n");
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

bool CMigrationSteps::run(const std::string& sql, const FieldMap& params)
{
    // Zero changed rows is a success here, as for the DELETE of a counter row that does not exist.
    // Where a row must be hit, CopySettings calls updateMdb itself and checks the count.
    return m_db.updateMdb(sql, params) >= 0;
}

// Takes the engine's last error, so it has to be called before another statement runs on the
// connection. Answering false lets callers return it directly.
bool CMigrationSteps::failStatement(const char* stepText)
{
    m_failure = std::string("「") + stepText + "」の移行中にデータベースのエラーが発生しました";
    m_engineError = m_db.GetLastError();
    return false;
}

bool CMigrationSteps::failCheck(const char* stepText)
{
    m_failure = std::string("「") + stepText + "」の移行結果が元のデータと一致しません";
    // The statements themselves worked, so an engine text kept from an earlier failure must not
    // appear beside this message.
    m_engineError.clear();
    return false;
}
