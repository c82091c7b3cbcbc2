// The copy reads the file in one read unit (one moment of the store) and writes the server in one
// unit that also creates the tables, so that a failed copy leaves no table behind. NULL and empty
// text are told apart (the row lists read both as empty), and the integer columns are bound as
// numbers, so each row arrives with the types it had.

#include "store/StoreServerCopy.h"

#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <string_view>
#include <vector>

namespace {

struct CopiedTable {
    const char* name;
    std::vector<std::string> columns;
    std::vector<std::string> integerColumns;
    const char* readOrder;    // on the file: the order rows are written in
    const char* checkOrder;   // on both: the order rows are compared in
    const char* counter;      // the AUTOINCREMENT column whose counter moves along, or nullptr
};

const std::vector<CopiedTable>& CopiedTables()
{
    static const std::vector<CopiedTable> kTables = {
        // The user lists break ties by insertion order: the rows go in in the file's order.
        {"user", {"user_id", "user_name", "mail", "order_id", "kengen"}, {"order_id"}, "rowid", "user_id", nullptr},
        {"def_data", {"column_name", "column_value"}, {}, "column_name", "column_name", nullptr},
        {"mail", {"uid", "read_date"}, {}, "uid", "uid", nullptr},
        {"memora",
         {"memora_id", "from_id", "to_id", "memora_date", "memora", "ret_send", "ret_send_date", "ret_read_date",
          "wrt_send", "wrt_send_date", "from_del_flg", "to_del_flg"},
         {"memora_id"}, "memora_id", "memora_id", "memora_id"},
        {"mail_error",
         {"error_no", "mail_kbn", "memora_id", "user_id", "address", "server", "port", "error_date", "error_msg"},
         {"error_no", "memora_id"}, "error_no", "error_no", "error_no"},
        {"recv_log", {"log_no", "recv_date", "address", "subject", "reason", "detail"}, {"log_no"}, "log_no",
         "log_no", "log_no"},
    };
    return kTables;
}

std::string NullFlag(const std::string& column) { return column + "_is_null"; }

bool IsInteger(const CopiedTable& table, const std::string& column)
{
    for (const std::string& integer : table.integerColumns) {
        if (integer == column) {
            return true;
        }
    }
    return false;
}

// Every column with a flag for NULL beside it.
std::string SelectAll(const CopiedTable& table, const char* order)
{
    std::string sql = "SELECT ";
    for (const std::string& column : table.columns) {
        sql += column + ", CASE WHEN " + column + " IS NULL THEN 1 ELSE 0 END AS " + NullFlag(column) + ", ";
    }
    sql.resize(sql.size() - 2);
    return sql + " FROM " + table.name + " ORDER BY " + order;
}

// The insert of one row: NULL written as such, a number bound as one, any other value as text.
std::string InsertRow(const CopiedTable& table, const FieldMap& row)
{
    std::string columns;
    std::string values;
    for (const std::string& column : table.columns) {
        columns += column + ", ";
        if (FieldValue(row, NullFlag(column)) == "1") {
            values += "NULL, ";
        } else if (IsInteger(table, column)) {
            values += "?" + column + ", ";
        } else {
            values += "'?" + column + "', ";
        }
    }
    columns.resize(columns.size() - 2);
    values.resize(values.size() - 2);
    return std::string("INSERT INTO ") + table.name + " (" + columns + ") VALUES (" + values + ")";
}

bool HasTable(CMdbAccess& db, const char* table)
{
    RowList rows;
    return db.selectMdb("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name = '?name'", rows,
                        {{"name", table}}) == 1 &&
           FieldValue(rows.front(), "n") == "1";
}

class CServerCopy {
public:
    CServerCopy(CMdbAccess& file, CMdbAccess& server, std::string& report)
        : m_file(file), m_server(server), m_report(report)
    {
    }

    StoreServerCopyResult Run()
    {
        if (!m_file.Begin(CMdbAccess::BeginMode::Deferred)) {
            return Fail(StoreServerCopyResult::ReadFailed, "store file", m_file);
        }
        if (!m_server.Begin() || !WriteStoreTables(m_server)) {
            return Fail(StoreServerCopyResult::WriteFailed, "tables", m_server);
        }
        for (const CopiedTable& table : CopiedTables()) {
            const StoreServerCopyResult copied = CopyTable(table);
            if (copied != StoreServerCopyResult::Copied) {
                return copied;
            }
        }
        if (!CopyCounters()) {
            return StoreServerCopyResult::WriteFailed;
        }
        if (!m_server.Commit()) {
            return Fail(StoreServerCopyResult::WriteFailed, "commit", m_server);
        }
        m_file.Rollback();
        return StoreServerCopyResult::Copied;
    }

private:
    StoreServerCopyResult Fail(StoreServerCopyResult result, const std::string& what, const CMdbAccess& db)
    {
        m_report += what + ": " + db.GetLastError() + "\n";
        m_server.Rollback();
        m_file.Rollback();
        return result;
    }

    StoreServerCopyResult CopyTable(const CopiedTable& table)
    {
        RowList rows;
        // A store made before the receive log existed has no recv_log: the server's stays empty.
        if (std::string_view(table.name) == "recv_log" && !HasTable(m_file, table.name)) {
            return m_file.LastFailed() ? Fail(StoreServerCopyResult::ReadFailed, table.name, m_file)
                                       : StoreServerCopyResult::Copied;
        }
        if (m_file.selectMdb(SelectAll(table, table.readOrder), rows) < 0) {
            return Fail(StoreServerCopyResult::ReadFailed, table.name, m_file);
        }
        for (const FieldMap& row : rows) {
            if (m_server.insertMdb(InsertRow(table, row), row) != 1) {
                return Fail(StoreServerCopyResult::WriteFailed, table.name, m_server);
            }
        }
        RowList fileRows;
        RowList serverRows;
        if (m_file.selectMdb(SelectAll(table, table.checkOrder), fileRows) < 0) {
            return Fail(StoreServerCopyResult::ReadFailed, table.name, m_file);
        }
        if (m_server.selectMdb(SelectAll(table, table.checkOrder), serverRows) < 0) {
            return Fail(StoreServerCopyResult::WriteFailed, table.name, m_server);
        }
        if (fileRows != serverRows) {
            m_report += std::string(table.name) + ": the rows read back differ from the store file's\n";
            m_server.Rollback();
            m_file.Rollback();
            return StoreServerCopyResult::CheckFailed;
        }
        m_report += std::string(table.name) + ": " + std::to_string(rows.size()) + " rows\n";
        return StoreServerCopyResult::Copied;
    }

    // The next id of each AUTOINCREMENT table continues where the file's would have: past the
    // largest id ever given, purged rows included.
    bool CopyCounters()
    {
        RowList counters;
        if (HasTable(m_file, "sqlite_sequence") && m_file.selectMdb("SELECT name, seq FROM sqlite_sequence", counters) < 0) {
            Fail(StoreServerCopyResult::ReadFailed, "counters", m_file);
            return false;
        }
        for (const FieldMap& counter : counters) {
            for (const CopiedTable& table : CopiedTables()) {
                if (table.counter == nullptr || FieldValue(counter, "name") != table.name ||
                    FieldValue(counter, "seq") == "0") {
                    continue;
                }
                RowList set;
                if (m_server.selectMdb("SELECT setval(pg_get_serial_sequence('?table', '?column'), ?seq) AS value",
                                       set, {{"table", table.name}, {"column", table.counter},
                                             {"seq", FieldValue(counter, "seq")}}) != 1 ||
                    FieldValue(set.front(), "value") != FieldValue(counter, "seq")) {
                    Fail(StoreServerCopyResult::WriteFailed, "counters", m_server);
                    return false;
                }
            }
        }
        return true;
    }

    CMdbAccess& m_file;
    CMdbAccess& m_server;
    std::string& m_report;
};

}  // namespace

StoreServerCopyResult CopyStoreToServer(const std::string& storePath, const std::string& password,
                                        const MdbServer& server, std::string& report)
{
    report.clear();
    CMdbAccess file(storePath, StoreConnectText(password));
    if (!file.IsOpen()) {
        return StoreServerCopyResult::StoreNotOpen;
    }
    CMdbAccess target(server);
    if (!target.IsOpen()) {
        report = target.GetLastError();
        return StoreServerCopyResult::ServerNotOpen;
    }
    switch (CheckEmptyDatabase(target)) {
    case StoreCreateResult::Created: break;
    case StoreCreateResult::Exists: return StoreServerCopyResult::NotEmpty;
    case StoreCreateResult::Failed: report = target.GetLastError(); return StoreServerCopyResult::ServerNotOpen;
    }
    return CServerCopy(file, target, report).Run();
}
