// CMdbAccess over libpq. The database holds UTF-8 text that any client reads; the values cross
// the connection as UTF-8 and are converted from and to the program's code page 932 here
// (CMdbServerText), each bound text before it is sent and each value read before it is returned.

#include "store/MdbPostgres_p.h"

#include "store/MdbServerConnect_p.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Prepared statements a connection keeps; one that has run many different texts starts over.
constexpr std::size_t kKeptStatements = 64;
// What a board waits for a lock another board holds before it answers "busy"; the same wait as
// the SQLCipher store's busy time.
constexpr const char* kSessionSetup = "SET lock_timeout = 2000";
// Immediate units of all boards on one database take this transaction-level lock first, so that
// they follow one another as SQLite's write lock makes them do.
constexpr const char* kWriteLock = "SELECT pg_advisory_xact_lock(1835363695)";

struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultCloser>;

// A lock held elsewhere for longer than the wait, or a conflict with another board's unit: the
// same request later may succeed.
bool IsBusyState(const char* state)
{
    // The SQLSTATE codes are lock_not_available (55P03), serialization_failure (40001) and
    // deadlock_detected (40P01). The state is null when the result carries no such field, and that
    // counts as not busy.
    return state != nullptr && (std::strcmp(state, "55P03") == 0 || std::strcmp(state, "40001") == 0 ||
                                std::strcmp(state, "40P01") == 0);
}

}  // namespace

// A failure at any step leaves m_status other than Open, and usable() then refuses each statement
// without trying to connect again. Only a connection that was open once is ever reset.
CMdbPostgres::CMdbPostgres(const MdbServer& server)
{
    const MdbServerParams params = MdbServerConnectParams(server);
    if (params.status != MdbOpenStatus::Open) {
        m_status = params.status;
        m_lastError = params.reason;
        return;
    }
    // The last argument lets libpq expand a whole connection text given as dbname, which is how
    // MdbServerConnectParams passes it. Keywords later in the list override what that text says.
    m_conn = PQconnectdbParams(params.keywords.data(), params.values.data(), 1);
    if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
        m_lastError = m_conn != nullptr ? PQerrorMessage(m_conn) : "out of memory";
        m_status = m_conn != nullptr && PQconnectionNeedsPassword(m_conn) != 0 ? MdbOpenStatus::Refused
                                                                              : MdbOpenStatus::Failed;
        return;
    }
    m_status = setUpSession() ? MdbOpenStatus::Open : MdbOpenStatus::Failed;
}

CMdbPostgres::~CMdbPostgres()
{
    PQfinish(m_conn);
}

// Runs once for each new server session, the first and those after a reset. Prepared statements
// and settings end with their session, so the map must be emptied here; otherwise Run would
// execute names the new session does not know.
bool CMdbPostgres::setUpSession()
{
    ++m_sessions;
    m_prepared.clear();
    return execPlain(kSessionSetup);
}

bool CMdbPostgres::usable()
{
    if (m_conn == nullptr || m_status != MdbOpenStatus::Open) {
        fail("store not open");
        return false;
    }
    // This test comes before the one for a good connection: once a unit has lost its session, its
    // remaining statements must fail until Commit or Rollback ends it, or half a unit could take
    // effect.
    if (m_transactionLost) {
        fail("the connection was lost within this unit");
        return false;
    }
    if (PQstatus(m_conn) == CONNECTION_OK) {
        return true;
    }
    // No reset within a unit: the new session would have no open transaction, and the rest of the
    // unit would commit statement by statement.
    if (m_inTransaction) {
        failConnection();
        return false;
    }
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK || !setUpSession()) {
        failConnection();
        return false;
    }
    return true;
}

int CMdbPostgres::fail(const std::string& reason, bool busy)
{
    m_lastError = reason;
    m_lastBusy = busy;
    return -1;
}

int CMdbPostgres::failConnection()
{
    // The flag is set only within a unit. A connection lost between units needs no mark, as
    // usable() sees its status and resets it.
    if (m_inTransaction && PQstatus(m_conn) != CONNECTION_OK) {
        m_transactionLost = true;
    }
    return fail(PQerrorMessage(m_conn));
}

int CMdbPostgres::failResult(const pg_result* result)
{
    // libpq gives a null result when it could not send the command or ran out of memory, so the
    // reason is then with the connection and not with the result.
    if (result == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
        return failConnection();
    }
    return fail(PQresultErrorMessage(result), IsBusyState(PQresultErrorField(result, PG_DIAG_SQLSTATE)));
}

bool CMdbPostgres::execPlain(const char* sql, const char* expectedTag)
{
    const ResultPtr result(PQexec(m_conn, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        failResult(result.get());
        return false;
    }
    // The command tag is compared because a COMMIT can succeed as a command and still have saved
    // nothing.
    if (expectedTag != nullptr && std::strcmp(PQcmdStatus(result.get()), expectedTag) != 0) {
        // COMMIT of a unit that had failed answers ROLLBACK.
        fail("the unit was rolled back");
        return false;
    }
    m_lastError.clear();
    m_lastBusy = false;
    return true;
}

// A statement text is prepared at its first use in a session and run by name afterwards. Values
// travel apart from the text, so the same template with other values finds the same entry in
// m_prepared.
int CMdbPostgres::Run(const MdbStatement& statement, RowList* rows)
{
    if (!usable()) {
        return -1;
    }
    auto kept = m_prepared.find(statement.sql);
    if (kept == m_prepared.end()) {
        // Names are numbered by the size of the map, s0 to s63. After clearing, numbering starts
        // at s0 again, so the server has to drop its statements first or the next PQprepare would
        // meet a name in use.
        if (m_prepared.size() >= kKeptStatements) {
            if (!execPlain("DEALLOCATE ALL")) {
                return -1;
            }
            m_prepared.clear();
        }
        std::string name = "s";
        name += std::to_string(m_prepared.size());
        const ResultPtr prepared(PQprepare(m_conn, name.c_str(), statement.sql.c_str(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
            return failResult(prepared.get());
        }
        kept = m_prepared.emplace(statement.sql, name).first;
    }
    // Sized before the loop and never grown: `values` keeps pointers into these strings, and they
    // must stay valid until PQexecPrepared returns.
    std::vector<std::string> texts(statement.bindings.size());
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (std::size_t i = 0; i < statement.bindings.size(); ++i) {
        const MdbBinding& binding = statement.bindings[i];
        switch (binding.kind) {
        case MdbBinding::Kind::Text:
            if (!m_text.ToServer(binding.text, texts[i])) {
                return fail("a value is no Shift_JIS text");
            }
            values.push_back(texts[i].c_str());
            break;
        case MdbBinding::Kind::Integer:
            texts[i] = std::to_string(binding.number);
            values.push_back(texts[i].c_str());
            break;
        case MdbBinding::Kind::Null:
            // A null pointer is how libpq takes an SQL NULL; an empty string would be sent as
            // empty text.
            values.push_back(nullptr);
            break;
        }
        lengths.push_back(0);
    }
    // The null format list sends all parameters as text, for which libpq ignores the lengths, and
    // the final 0 asks for the results as text too.
    const ResultPtr result(PQexecPrepared(m_conn, kept->second.c_str(), static_cast<int>(values.size()),
                                          values.data(), lengths.data(), nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        return failResult(result.get());
    }
    m_lastError.clear();
    m_lastBusy = false;
    if (rows == nullptr) {
        // PQcmdTuples answers an empty string for a command without a row count, which atoi turns
        // into 0.
        return std::atoi(PQcmdTuples(result.get()));
    }
    const int rowCount = PQntuples(result.get());
    const int columnCount = PQnfields(result.get());
    for (int row = 0; row < rowCount; ++row) {
        FieldMap& fields = rows->emplace_back();
        for (int column = 0; column < columnCount; ++column) {
            // For an SQL NULL libpq answers an empty string of length 0, so NULL and empty text
            // look the same to the caller.
            const std::string_view value(PQgetvalue(result.get(), row, column),
                                         static_cast<std::size_t>(PQgetlength(result.get(), row, column)));
            if (!m_text.FromServer(value, fields[PQfname(result.get(), column)])) {
                // One unreadable value drops the rows read so far as well, so that a failure never
                // leaves a partial list.
                rows->clear();
                return fail("the server answered text that is no UTF-8");
            }
        }
    }
    return rowCount;
}

bool CMdbPostgres::Begin(CMdbAccess::BeginMode mode)
{
    if (m_inTransaction || !usable() || !execPlain("BEGIN")) {
        return false;
    }
    m_inTransaction = true;
    // The lock is taken inside the transaction, so its end releases it. When another unit holds it
    // beyond the lock timeout of 2000 milliseconds, the statement fails as busy and the
    // transaction just begun is rolled back; the caller has no unit to end.
    if (mode == CMdbAccess::BeginMode::Immediate && !execPlain(kWriteLock)) {
        const std::string reason = m_lastError;
        const bool busy = m_lastBusy;
        Rollback();
        fail(reason, busy);
        return false;
    }
    return true;
}

bool CMdbPostgres::Commit()
{
    if (!m_inTransaction) {
        fail("no unit to commit");
        return false;
    }
    // A lost or broken connection is not asked to commit, since the server drops an open
    // transaction together with its session. Whatever the outcome, the unit is over afterwards and
    // the next statement may reconnect.
    const bool committed = !m_transactionLost && PQstatus(m_conn) == CONNECTION_OK &&
                           execPlain("COMMIT", "COMMIT");
    if (!committed && m_lastError.empty()) {
        fail("the connection was lost within this unit");
    }
    m_inTransaction = false;
    m_transactionLost = false;
    return committed;
}

void CMdbPostgres::Rollback()
{
    if (!m_inTransaction) {
        return;
    }
    if (!m_transactionLost && PQstatus(m_conn) == CONNECTION_OK) {
        // A successful ROLLBACK clears the last error in execPlain. The reason that made the
        // caller give up is kept here and put back, so it can still be read after the rollback.
        const std::string reason = m_lastError;
        const bool busy = m_lastBusy;
        execPlain("ROLLBACK");
        fail(reason, busy);
    }
    m_inTransaction = false;
    m_transactionLost = false;
}

void CMdbPostgres::CheckIdleConnection()
{
    if (m_conn == nullptr || m_inTransaction || PQstatus(m_conn) != CONNECTION_OK) {
        return;
    }
    // The server's last words and the end of the stream may take one read each.
    constexpr int kReads = 4;
    // Each round polls with a timeout of 0, so an idle connection with nothing to read returns at
    // once. When the server has closed it, PQconsumeInput notices and marks the connection bad,
    // which usable() answers with a reset.
    for (int read = 0; read < kReads && PQstatus(m_conn) == CONNECTION_OK; ++read) {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        if (socket.fd < 0 || ::poll(&socket, 1, 0) <= 0 || PQconsumeInput(m_conn) == 0) {
            return;
        }
    }
}

// Goes through Run, so the lookup is itself prepared once per session and joins a unit that is
// open. A failed lookup gives an empty list, just like an unknown table. The comparison with $1 is
// exact, including upper and lower case.
std::vector<std::string> CMdbPostgres::Columns(const std::string& table)
{
    MdbStatement lookup;
    lookup.sql = "SELECT column_name FROM information_schema.columns "
                 "WHERE table_schema = current_schema() AND table_name = $1 ORDER BY ordinal_position";
    lookup.bindings.push_back({MdbBinding::Kind::Text, table, 0});
    RowList rows;
    std::vector<std::string> columns;
    if (Run(lookup, &rows) > 0) {
        for (const FieldMap& row : rows) {
            // The query selects one column, so the first entry of the row is the name.
            columns.push_back(row.begin()->second);
        }
    }
    return columns;
}
