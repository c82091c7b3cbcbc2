#pragma once
// The PostgreSQL side of CMdbAccess: one libpq connection, statements prepared once per connection
// and reused, the reconnect after a lost connection. Internal to the store library.

#include "store/FieldMap.h"
#include "store/MdbAccess.h"
#include "store/MdbServerText_p.h"
#include "store/MdbTemplate_p.h"

#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

class CMdbPostgres {
public:
    explicit CMdbPostgres(const MdbServer& server);
    ~CMdbPostgres();
    CMdbPostgres(const CMdbPostgres&) = delete;
    CMdbPostgres& operator=(const CMdbPostgres&) = delete;

    MdbOpenStatus GetOpenStatus() const { return m_status; }
    // Rows appended to `rows` (when given) or the number of rows changed; -1 on failure.
    int Run(const MdbStatement& statement, RowList* rows);
    [[nodiscard]] bool Begin(CMdbAccess::BeginMode mode);
    [[nodiscard]] bool Commit();
    void Rollback();
    // The columns of `table` in this database's schema; empty when there is no such table.
    std::vector<std::string> Columns(const std::string& table);
    // Reads what the server sent while the connection lay idle between units, without waiting:
    // a connection the server ended meanwhile (a restart, pg_terminate_backend) is then known to
    // be lost, and the next statement connects anew instead of failing on it.
    void CheckIdleConnection();

    const std::string& GetLastError() const { return m_lastError; }
    bool LastFailedBusy() const { return m_lastBusy; }
    // Counts the server sessions this connection has had (a reconnect starts a new one).
    unsigned long long SessionNumber() const { return m_sessions; }

private:
    // True when the connection is usable, reconnecting a lost one first. A transaction that was
    // open on a lost connection is gone: nothing runs until the caller's Rollback.
    bool usable();
    bool execPlain(const char* sql, const char* expectedTag = nullptr);
    bool setUpSession();
    int failConnection();
    // fail() with the server's reason, or failConnection() when the connection is gone.
    int failResult(const pg_result* result);
    int fail(const std::string& reason, bool busy = false);

    pg_conn* m_conn = nullptr;
    MdbOpenStatus m_status = MdbOpenStatus::Failed;
    CMdbServerText m_text;
    std::unordered_map<std::string, std::string> m_prepared;  // SQL text -> statement name
    bool m_inTransaction = false;
    bool m_transactionLost = false;
    std::string m_lastError;
    bool m_lastBusy = false;
    unsigned long long m_sessions = 0;
};
