// Importing an Access file's tables through a source store; see MigrationImport.h.

#include "store/MigrationImport.h"

#include "store/MdbAccess.h"
#include "store/MigrationMdbJson.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"
#include "runtime/AsciiText.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

namespace {

// Code page 932, as glibc names it: Shift_JIS with the NEC and IBM extension rows, which glibc's
// "SHIFT-JIS" lacks.
constexpr const char* kStoreCharset = "CP932";

// Owns one iconv descriptor from UTF-8 to the store's charset. A failed iconv_open leaves the
// value -1, which is not reported at construction: Convert answers false from then on, and the
// destructor has nothing to close.
class Cp932Converter {
public:
    Cp932Converter() : m_cd(::iconv_open(kStoreCharset, "UTF-8")) {}
    ~Cp932Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) {
            ::iconv_close(m_cd);
        }
    }
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    // False when the converter is missing or a character has no code page 932 form.
    bool Convert(const std::string& utf8, std::string& out)
    {
        out.clear();
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv's signature wants a non-const pointer, but it only moves the pointer and does not
        // write to the input.
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        char buffer[1024];
        // Each round fills the buffer at most once, and iconv moves `in` and `inLeft` past what it
        // used. 3000 ASCII characters take three rounds of 1024, 1024 and 952 bytes. An empty text
        // skips the loop and succeeds with an empty result.
        while (inLeft > 0) {
            char* outAt = buffer;
            std::size_t outLeft = sizeof(buffer);
            const std::size_t done = ::iconv(m_cd, &in, &inLeft, &outAt, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outAt - buffer));
            // E2BIG only means that the buffer is full, so the loop goes on. Other errors end the
            // conversion, and `out` then holds just the part before the bad character.
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return false;
            }
        }
        return true;
    }

private:
    iconv_t m_cd;
};

// The whole text must be one signed 64-bit number: "12" and "-3" pass, while "", "+5", "1.5",
// "1e3" and 9223372036854775808 do not.
bool IsInteger(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// Writes the rows of one table into the source store; every column the store's table has is
// written, those the row leaves out as NULL.
class TableWriter {
public:
    // Builds the INSERT once per table from the columns the store really has. For columns a and b
    // of table t it reads "INSERT INTO t (a, b) VALUES (?a, ?b)". The placeholders carry no
    // quotes, so Write has to supply complete SQL literals. The references to db and result are
    // kept and must outlive the writer.
    TableWriter(CMdbAccess& db, const std::string& table, MdbImportResult& result)
        : m_db(db), m_table(table), m_result(result)
    {
        RowList columns;
        m_db.selectMdb("PRAGMA table_info(" + table + ")", columns);
        std::string names;
        std::string values;
        for (const FieldMap& column : columns) {
            const std::string& name = FieldValue(column, "name");
            m_columns.push_back(name);
            names += (names.empty() ? "" : ", ") + name;
            values += (values.empty() ? "?" : ", ?") + name;
        }
        // The names come from our own schema, never from the file being read.
        m_insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
    }

    // Answers false with `failure` set when the import has to stop; FillSourceStore passes that
    // answer on to the table reader.
    bool Write(std::string_view line, std::string& failure)
    {
        // Blank lines count too, so the number in a message is the line's place in the reader's
        // output, starting at 1.
        ++m_lineNumber;
        if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            return true;
        }
        MdbJsonRow row;
        std::string error;
        if (!ParseMdbJsonLine(line, row, error)) {
            failure = where() + "を読めません（" + error + "）。";
            return false;
        }
        FieldMap params;
        // Gives each placeholder of the INSERT a value before the row is looked at, because
        // mdb-json leaves NULL columns out.
        for (const std::string& column : m_columns) {
            params[column] = "null";
        }
        for (const auto& field : row) {
            const std::string& name = field.first;
            const auto& value = field.second;
            const auto column = std::find_if(m_columns.begin(), m_columns.end(),
                                             [&name](const std::string& c) { return EqualsAsciiNoCase(c, name); });
            if (column == m_columns.end()) {
                noteIgnored(name);
                continue;
            }
            std::string bytes;
            // Only a bare integer goes in without quotes: 12 becomes 12, a quoted "12" becomes
            // '12', and a bare 1.5 becomes '1.5'. The table's column types then decide how a
            // quoted value is stored.
            if (!value.quoted && IsInteger(value.text)) {
                bytes = value.text;
            } else if (!m_converter.Convert(value.text, bytes)) {
                failure = where() + "に、シフトJIS（コードページ932）で表せない文字があります。";
                return false;
            } else {
                bytes = "'" + bytes + "'";
            }
            // Keyed by the schema's spelling, not the file's, because the match above ignores case
            // while the placeholder uses the schema's name. If a row names a column twice, the
            // later value wins.
            params[*column] = bytes;
        }
        if (m_db.insertMdb(m_insert, params) != 1) {
            failure = where() + "を書き込めません。";
            return false;
        }
        return true;
    }

private:
    std::string where() const
    {
        return "古いデータの「" + m_table + "」表の " + std::to_string(m_lineNumber) + " 行目";
    }

    // Records a column once however many rows carry it, in the order of first appearance.
    void noteIgnored(const std::string& name)
    {
        const std::string full = m_table + "." + name;
        auto& ignored = m_result.ignoredColumns;
        if (std::find(ignored.begin(), ignored.end(), full) == ignored.end()) {
            ignored.push_back(full);
        }
    }

    CMdbAccess& m_db;
    std::string m_table;
    MdbImportResult& m_result;
    std::vector<std::string> m_columns;
    std::string m_insert;
    Cp932Converter m_converter;
    int m_lineNumber = 0;
};

// Any failure of stat counts as "not there", not just a missing file.
bool FileExists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Fills the new source store at `path` with the old file's rows, all in one transaction.
bool FillSourceStore(const std::string& path, const std::string& password,
                     const MdbTableReader& read, MdbImportResult& result)
{
    // Local to this function, so it is destroyed before ImportMdb goes on to delete or migrate the
    // file.
    CMdbAccess db(path, StoreConnectText(password));
    // The old file's settings replace the initial ones: the migration decides what is kept.
    if (!db.Begin() || db.deleteMdb("DELETE FROM def_data") < 0) {
        result.message = "作業用のデータファイルを準備できません。";
        return false;
    }
    for (const char* table : kMdbImportTables) {
        TableWriter writer(db, table, result);
        std::string failure;
        std::string error;
        const bool ok = read(table, [&](std::string_view line) { return writer.Write(line, failure); },
                             error);
        // Both are tested because a reader may still answer true after the callback stopped it.
        // The writer's own message is preferred, as it names the line; the reader's error is used
        // only when the writer has none.
        if (!ok || !failure.empty()) {
            result.message = !failure.empty() ? failure
                                              : std::string("古いデータの「") + table +
                                                    "」表を読めません（" + error + "）。";
            return false;
        }
    }
    if (!db.Commit()) {
        result.message = "作業用のデータファイルに書き込めません。";
        return false;
    }
    return true;
}

}  // namespace

// Works in a fixed order: refuse existing files, create both stores, fill the source store, then
// migrate it into the master. From the creation on, each failure path calls removeAll before it
// returns.
MdbImportResult ImportMdb(const StoreLocation& location, const MdbTableReader& read,
                          IMigrationProgress* progress)
{
    MdbImportResult result;
    const std::string store = JoinStorePath(location.dataDir, kStoreFileName);
    const std::string master = JoinStorePath(location.dataDir, kMasterFileName);
    if (FileExists(store) || FileExists(master)) {
        result.message = "データディレクトリにすでに「memora.mdb」か「マスタ ～ memora.mdb」があります。"
                         "取り込みは空のデータディレクトリに行います。";
        return result;
    }
    // Defined after the check for existing files, so what it deletes can only have appeared since
    // then. Files that are not there do no harm, which covers a failure of the first creation.
    const auto removeAll = [&] {
        ::unlink(store.c_str());
        ::unlink((store + "-journal").c_str());
        ::unlink(master.c_str());
    };
    if (CreateStoreFile(store, location.password) != StoreCreateResult::Created ||
        CreateStoreFile(master, location.password) != StoreCreateResult::Created) {
        removeAll();
        result.message = "データディレクトリに新しいデータファイルを作れません。";
        return result;
    }
    if (!FillSourceStore(store, location.password, read, result)) {
        removeAll();
        return result;
    }
    MigrationOptions options;
    options.progress = progress;
    result.migration = Migrate(location, options);
    // Any outcome other than Migrated undoes the import, and the migration's message becomes the
    // import's.
    if (result.migration.outcome != MigrationOutcome::Migrated) {
        removeAll();
        result.message = result.migration.message;
        return result;
    }
    result.imported = true;
    return result;
}
