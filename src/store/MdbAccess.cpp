// CMdbAccess over SQLCipher. Assumes Debian's SQLCipher 3.4.1 (SQLite 3.15.2 inside): no UPSERT,
// no RETURNING. Two of its habits shape the open:
//  - a wrong key is not reported by open or by keying; the first statement fails with
//    SQLITE_NOTADB, so the open reads sqlite_master at once;
//  - when a plain libsqlite3 wins the symbol race the key is silently ignored and the file is
//    written unencrypted, so the open insists that "PRAGMA cipher_version" answers.

#include "store/MdbAccess.h"

#include "store/MdbDialect_p.h"
#include "store/MdbKey_p.h"
#include "store/MdbPostgres_p.h"
#include "store/MdbTemplate_p.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kPasswordPrefix = ";PWD=";
// Statements of this process never overlap; the wait only covers another process holding the
// file for a moment (the sqlcipher shell, memora-initdb).
constexpr int kBusyTimeoutMs = 2000;

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

std::optional<std::string> PasswordOf(const std::string& connectText)
{
    if (connectText.compare(0, kPasswordPrefix.size(), kPasswordPrefix) != 0 ||
        connectText.size() == kPasswordPrefix.size()) {
        return std::nullopt;
    }
    return connectText.substr(kPasswordPrefix.size());
}

// Another connection holds the file (SQLITE_BUSY), or another statement of this one the table.
bool IsBusyCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Runs one statement to its end; true when it ran. `firstRow` receives column 0 of the first row.
bool QueryFirst(sqlite3* db, const char* sql, int& code, std::string* firstRow = nullptr)
{
    sqlite3_stmt* raw = nullptr;
    code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const StatementPtr statement(raw);
    if (code != SQLITE_OK) {
        return false;
    }
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement.get(), 0);
        if (firstRow != nullptr && firstRow->empty() && text != nullptr) {
            *firstRow = reinterpret_cast<const char*>(text);
        }
    }
    return code == SQLITE_DONE;
}

// Opens `path` (never creating it), keys the connection and proves the key on the file.
MdbOpenStatus OpenKeyed(const std::string& path, const std::string& keyText, sqlite3*& db)
{
    db = nullptr;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return MdbOpenStatus::Failed;
    }
    // Before the first read: the proof of the key must wait out a writer like any statement.
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    int code = sqlite3_key(handle, keyText.data(), static_cast<int>(keyText.size()));
    std::string cipherVersion;
    if (code != SQLITE_OK || !QueryFirst(handle, "PRAGMA cipher_version", code, &cipherVersion) ||
        cipherVersion.empty()) {
        sqlite3_close_v2(handle);
        return MdbOpenStatus::NoCipher;
    }
    if (!QueryFirst(handle, "SELECT count(*) FROM sqlite_master", code)) {
        sqlite3_close_v2(handle);
        return code == SQLITE_NOTADB ? MdbOpenStatus::Refused
               : IsBusyCode(code)    ? MdbOpenStatus::Busy
                                     : MdbOpenStatus::Failed;
    }
    db = handle;
    return MdbOpenStatus::Open;
}

MdbOpenStatus OpenExisting(const std::string& path, const std::string& password, sqlite3*& db)
{
    MdbSalt salt{};
    switch (ReadMdbSalt(path, salt)) {
    case MdbSaltRead::Ok: break;
    case MdbSaltRead::Missing: return MdbOpenStatus::Missing;
    case MdbSaltRead::Unreadable: return MdbOpenStatus::Failed;
    case MdbSaltRead::TooShort: return MdbOpenStatus::Refused;
    }
    if (IsRawKeyText(password)) {
        return OpenKeyed(path, password, db);
    }
    const std::optional<std::string> remembered = RememberedKeyText(password, salt);
    const std::string keyText = remembered ? *remembered : DeriveRawKey(password, salt);
    MdbOpenStatus status = keyText.empty() ? MdbOpenStatus::Refused : OpenKeyed(path, keyText, db);
    if (status == MdbOpenStatus::Refused && keyText != password) {
        // A file keyed with other derivation settings still opens with the passphrase itself.
        status = OpenKeyed(path, password, db);
        if (status == MdbOpenStatus::Open) {
            RememberKeyText(password, salt, password);
        }
    } else if (status == MdbOpenStatus::Open && !remembered) {
        RememberKeyText(password, salt, keyText);
    }
    return status;
}

MdbOpenStatus CreateNew(const std::string& path, const std::string& password, sqlite3*& db)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? MdbOpenStatus::Exists : MdbOpenStatus::Failed;
    }
    ::close(fd);
    const MdbOpenStatus status = OpenKeyed(path, password, db);
    if (status != MdbOpenStatus::Open) {
        ::unlink(path.c_str());
    }
    return status;
}

std::vector<std::string> TableColumns(sqlite3* db, const std::string& table)
{
    const std::string sql = "PRAGMA table_info(" + QuoteMdbIdentifier(table) + ")";
    sqlite3_stmt* raw = nullptr;
    std::vector<std::string> columns;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return columns;
    }
    const StatementPtr statement(raw);
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(statement.get(), 1);
        if (name != nullptr) {
            columns.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    return columns;
}

// Statements stay prepared on their connection after they ran (reset, their values cleared), and
// the next run of the same text takes them up again: preparing costs more than most of the
// statements themselves, an idle worker's poll every second included. SQLite keeps the list
// (sqlite3_next_stmt); nothing else here leaves a statement unfinalized between calls.
constexpr int kKeptStatements = 48;

sqlite3_stmt* KeptStatement(sqlite3* db, const std::string& sql)
{
    for (sqlite3_stmt* kept = sqlite3_next_stmt(db, nullptr); kept != nullptr; kept = sqlite3_next_stmt(db, kept)) {
        if (sqlite3_stmt_busy(kept) == 0 && sql == sqlite3_sql(kept)) {
            return kept;
        }
    }
    return nullptr;
}

// Makes room for one more kept statement; a connection that has run many different texts (a
// migration) starts over rather than keeping them all.
void MakeRoomForStatement(sqlite3* db)
{
    int count = 0;
    for (sqlite3_stmt* kept = sqlite3_next_stmt(db, nullptr); kept != nullptr; kept = sqlite3_next_stmt(db, kept)) {
        ++count;
    }
    if (count < kKeptStatements) {
        return;
    }
    while (sqlite3_stmt* kept = sqlite3_next_stmt(db, nullptr)) {
        sqlite3_finalize(kept);
    }
}

// Resets a kept statement after its run, so that it holds no read lock and no value.
struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

bool OnlySpace(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != ';') {
            return false;
        }
    }
    return true;
}

}  // namespace

CMdbAccess::CMdbAccess(const std::string& path, const std::string& connectText, MdbOpenMode mode)
{
    const std::optional<std::string> password = PasswordOf(connectText);
    if (!password) {
        m_status = MdbOpenStatus::BadConnectText;
    } else if (mode == MdbOpenMode::CreateNew) {
        m_status = CreateNew(path, *password, m_db);
    } else {
        m_status = OpenExisting(path, *password, m_db);
    }
    m_lastFailed = !IsOpen();
    m_lastBusy = m_status == MdbOpenStatus::Busy;
    if (m_lastFailed) {
        m_lastError = "store file not open";
    }
}

CMdbAccess::CMdbAccess(const MdbServer& server)
    : m_server(std::make_unique<CMdbPostgres>(server)), m_status(m_server->GetOpenStatus())
{
    noteServer(IsOpen());
}

CMdbAccess::~CMdbAccess()
{
    if (m_db != nullptr) {
        if (sqlite3_get_autocommit(m_db) == 0) {
            execPlain("ROLLBACK");
        }
        while (sqlite3_stmt* kept = sqlite3_next_stmt(m_db, nullptr)) {
            sqlite3_finalize(kept);
        }
        sqlite3_close_v2(m_db);
    }
}

int CMdbAccess::selectMdb(const std::string& sqlTemplate, RowList& list, const FieldMap& params)
{
    return run(sqlTemplate, params, &list);
}

int CMdbAccess::insertMdb(const std::string& sqlTemplate, const FieldMap& params)
{
    return run(sqlTemplate, params, nullptr);
}

int CMdbAccess::updateMdb(const std::string& sqlTemplate, const FieldMap& params)
{
    return run(sqlTemplate, params, nullptr);
}

int CMdbAccess::deleteMdb(const std::string& sqlTemplate, const FieldMap& params)
{
    return run(sqlTemplate, params, nullptr);
}

void CMdbAccess::releaseVector(RowList& list)
{
    RowList().swap(list);
}

bool CMdbAccess::Begin(BeginMode mode)
{
    if (m_server) {
        return noteServer(IsOpen() && m_server->Begin(mode));
    }
    return IsOpen() && sqlite3_get_autocommit(m_db) != 0 &&
           execPlain(mode == BeginMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

bool CMdbAccess::Commit()
{
    if (m_server) {
        return noteServer(IsOpen() && m_server->Commit());
    }
    return IsOpen() && execPlain("COMMIT");
}

void CMdbAccess::Rollback()
{
    if (m_server) {
        m_server->Rollback();
        return;
    }
    if (IsOpen() && sqlite3_get_autocommit(m_db) == 0) {
        execPlain("ROLLBACK");
    }
}

void CMdbAccess::CheckIdleConnection()
{
    if (m_server) {
        m_server->CheckIdleConnection();
    }
}

unsigned long long CMdbAccess::SessionNumber() const
{
    return m_server ? m_server->SessionNumber() : 0;
}

bool CMdbAccess::ReplaceContentFrom(CMdbAccess& source)
{
    if (!IsOpen() || !source.IsOpen() || m_server || source.m_server) {
        fail("store file not open");
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(m_db, "main", source.m_db, "main");
    if (backup == nullptr) {
        failEngine();
        return false;
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        failEngine();
        return false;
    }
    m_lastFailed = false;
    m_lastError.clear();
    return true;
}

int CMdbAccess::fail(const std::string& reason, bool busy)
{
    m_lastFailed = true;
    m_lastBusy = busy;
    m_lastError = reason;
    return -1;
}

bool CMdbAccess::noteServer(bool succeeded)
{
    if (succeeded) {
        m_lastFailed = false;
        m_lastError.clear();
    } else {
        fail(m_server->GetLastError().empty() ? "store not open" : m_server->GetLastError(),
             m_server->LastFailedBusy());
    }
    return succeeded;
}

int CMdbAccess::failEngine() { return fail(sqlite3_errmsg(m_db), IsBusyCode(sqlite3_extended_errcode(m_db))); }

bool CMdbAccess::execPlain(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        failEngine();
        return false;
    }
    m_lastFailed = false;
    m_lastError.clear();
    return true;
}

int CMdbAccess::run(const std::string& sqlTemplate, const FieldMap& params, RowList* rows)
{
    if (rows != nullptr) {
        rows->clear();
    }
    if (!IsOpen()) {
        return fail("store file not open");
    }
    MdbStatement compiled;
    std::string error;
    if (m_server) {
        const auto serverColumnsOf = [this](const std::string& table) { return m_server->Columns(table); };
        if (!CompileMdbTemplate(PostgresDialect(sqlTemplate), params, serverColumnsOf, compiled, error,
                                MdbParameterStyle::Numbered)) {
            return fail(error);
        }
        const int result = m_server->Run(compiled, rows);
        if (result < 0 && rows != nullptr) {
            rows->clear();
        }
        noteServer(result >= 0);
        return result;
    }
    const auto columnsOf = [this](const std::string& table) { return TableColumns(m_db, table); };
    if (!CompileMdbTemplate(sqlTemplate, params, columnsOf, compiled, error)) {
        return fail(error);
    }
    sqlite3_stmt* statement = KeptStatement(m_db, compiled.sql);
    if (statement == nullptr) {
        MakeRoomForStatement(m_db);
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(m_db, compiled.sql.c_str(), static_cast<int>(compiled.sql.size() + 1),
                               &statement, &tail) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return failEngine();
        }
        if (statement == nullptr || (tail != nullptr && !OnlySpace(tail))) {
            // One template is one statement; a second one would run without anyone asking for it.
            sqlite3_finalize(statement);
            return fail("template is not exactly one statement");
        }
    }
    const StatementReset reset{statement};
    int index = 1;
    for (const MdbBinding& binding : compiled.bindings) {
        int code = SQLITE_OK;
        switch (binding.kind) {
        case MdbBinding::Kind::Text:
            code = sqlite3_bind_text(statement, index, binding.text.data(),
                                     static_cast<int>(binding.text.size()), SQLITE_TRANSIENT);
            break;
        case MdbBinding::Kind::Integer:
            code = sqlite3_bind_int64(statement, index, binding.number);
            break;
        case MdbBinding::Kind::Null:
            code = sqlite3_bind_null(statement, index);
            break;
        }
        if (code != SQLITE_OK) {
            return failEngine();
        }
        ++index;
    }
    int code = SQLITE_OK;
    const int columnCount = sqlite3_column_count(statement);
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if (rows == nullptr) {
            continue;
        }
        FieldMap& row = rows->emplace_back();
        for (int column = 0; column < columnCount; ++column) {
            const char* name = sqlite3_column_name(statement, column);
            const unsigned char* text = sqlite3_column_text(statement, column);
            const int bytes = sqlite3_column_bytes(statement, column);
            row[name == nullptr ? std::string() : std::string(name)] =
                text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text),
                                                              static_cast<std::size_t>(bytes));
        }
    }
    if (code != SQLITE_DONE) {
        if (rows != nullptr) {
            rows->clear();
        }
        return failEngine();
    }
    m_lastFailed = false;
    m_lastError.clear();
    return rows != nullptr ? static_cast<int>(rows->size()) : sqlite3_changes(m_db);
}
