#pragma once
// CMdbAccess: one connection to the encrypted store file, and the runner of SQL templates with
// named placeholders. The file is an SQLCipher database keyed from the password in the connect
// text ";PWD=<password>" (everything after the prefix, ';' and quotes included). A password written
// as a raw key, x'<64 hex digits>', is used as the key itself, as SQLCipher does.
//
// Templates name their values as "?name" (letters, digits, "_", matched whole). No value is ever
// spliced into a statement; each is bound as a parameter:
//   '?name'   (quoted)  binds the value as text;
//   ?name     (bare)    binds a number when the value is a decimal integer, NULL when it is empty or
//                       the word null, and the inner text when the caller gave it in single quotes
//                       ("'abc'" binds abc); any other value refuses the statement;
//   ?key      (bare)    is a column name: the value must name a column of the statement's table (the
//                       one after UPDATE, INTO or FROM), and the table's own spelling is used.
// A placeholder without a parameter refuses the statement. A refused or failed statement changes
// nothing and answers -1.
//
// Opening never creates a file and checks the key at once: a missing file, a wrong password, a file
// that is no encrypted database, or an SQLite library without encryption all leave the connection
// closed (IsOpen() false) instead of looking like an empty store.
//
// The same contract holds for a store on a PostgreSQL server (MdbServer): the templates are the
// same SQLite-spelled texts, turned into PostgreSQL's spelling by one small dialect table, and
// a lost connection fails the statement it was lost in; the next statement connects again.

#include "store/FieldMap.h"

#include <string>

#include <memory>

struct sqlite3;
class CMdbPostgres;

// A store on a PostgreSQL server: libpq's connection text (key=value or URI), checked with
// sslmode=verify-full unless it says otherwise. It never holds a password (one that does is
// refused with BadConnectText); the password comes from `passfile`, which must be the owner's
// alone (libpq ignores a passfile that others can read; so is it refused here, with
// BadConnectText, instead of ending in a puzzling login failure).
struct MdbServer {
    std::string conninfo;
    std::string passfile{};  // empty: libpq's default (~/.pgpass)
};

enum class MdbOpenStatus {
    Open,
    BadConnectText,  // not ";PWD=" followed by a non-empty password (server: unparsable, or a password in it)
    Missing,         // no such file
    Exists,          // CreateNew: the file is already there (it is never overwritten)
    Refused,         // wrong password, or not an encrypted database (server: a password was asked for)
    NoCipher,        // the SQLite library in this process has no encryption: the file would be plain
    Busy,            // another connection held the file locked for longer than the busy wait
    Failed,          // any other failure (permissions, I/O; server: not reached, TLS refused)
};

enum class MdbOpenMode {
    Existing,   // open a store file that exists
    CreateNew,  // create a new, empty, encrypted file (mode 0600); refuse when the path exists
};

class CMdbAccess {
public:
    CMdbAccess(const std::string& path, const std::string& connectText,
               MdbOpenMode mode = MdbOpenMode::Existing);
    explicit CMdbAccess(const MdbServer& server);
    virtual ~CMdbAccess();
    CMdbAccess(const CMdbAccess&) = delete;
    CMdbAccess& operator=(const CMdbAccess&) = delete;

    // Appends one row per record to `list` (emptied first), keyed by column alias or bare column
    // name; NULL reads as empty text. Returns the row count, or -1 on failure (list left empty).
    int selectMdb(const std::string& sqlTemplate, RowList& list, const FieldMap& params = {});
    // Each returns the number of rows changed, or -1 on failure.
    int insertMdb(const std::string& sqlTemplate, const FieldMap& params = {});
    int updateMdb(const std::string& sqlTemplate, const FieldMap& params = {});
    int deleteMdb(const std::string& sqlTemplate, const FieldMap& params = {});
    // Frees every row and empties the list. The list owns its rows, so no connection is needed.
    static void releaseVector(RowList& list);

    // Groups the following statements into one unit; false when it cannot start (closed, nested).
    // Immediate takes the write lock at once; Deferred only when the unit first writes, so a unit
    // that writes to one attached file alone commits that file alone (no super-journal).
    enum class BeginMode { Immediate, Deferred };
    [[nodiscard]] bool Begin(BeginMode mode = BeginMode::Immediate);
    [[nodiscard]] bool Commit();
    void Rollback();

    // Replaces everything in this connection's file by the content of `source`'s file in one
    // transaction (SQLite's online backup), encrypted with this file's own key: every other
    // connection to this file sees the new content at its next statement. False when it could not be
    // done; the file is then as it was. Store files only: false for a server store.
    [[nodiscard]] bool ReplaceContentFrom(CMdbAccess& source);

    // For a server connection kept between units of work, before the next unit: one the server
    // ended while it lay idle is connected anew by the next statement instead of failing it.
    // Nothing for a store file.
    void CheckIdleConnection();

    bool IsOpen() const { return m_status == MdbOpenStatus::Open; }
    bool IsServer() const { return m_server != nullptr; }
    MdbOpenStatus GetOpenStatus() const { return m_status; }
    // True when the most recent statement (or the open) failed or was refused.
    bool LastFailed() const { return m_lastFailed; }
    // True when the most recent failure (of a statement or the open) was only that another
    // connection held the file locked for longer than the busy wait: trying later may succeed.
    bool LastFailedBusy() const { return m_lastFailed && m_lastBusy; }
    // The engine's or the template's reason for the last failure; never holds a bound value.
    const std::string& GetLastError() const { return m_lastError; }
    // Which server session the statements run in: it changes when a lost connection is made
    // again, and with it go the session's locks. Always 0 for a store file.
    unsigned long long SessionNumber() const;

private:
    int run(const std::string& sqlTemplate, const FieldMap& params, RowList* rows);
    int fail(const std::string& reason, bool busy = false);
    // fail() with the engine's own message and whether it was a lock held elsewhere.
    int failEngine();
    bool execPlain(const char* sql);
    // Takes the server connection's outcome of the call just made.
    bool noteServer(bool succeeded);

    sqlite3* m_db = nullptr;
    std::unique_ptr<CMdbPostgres> m_server;
    MdbOpenStatus m_status = MdbOpenStatus::Failed;
    bool m_lastFailed = true;
    bool m_lastBusy = false;
    std::string m_lastError;
};
