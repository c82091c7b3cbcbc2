#pragma once
// The five steps of the migration, on one connection whose main database is the old store and
// which has the working copy of the master attached as "work", inside the migration's transaction.
// Each step copies its table by the rules and then compares the copy with its source (EXCEPT both
// ways on the shared columns, and the row counts). Internal to the store.

#include "store/Migration.h"
#include "store/MdbAccess.h"

#include <string>
#include <vector>

// The table in which a migrated store records the master it came from.
inline constexpr const char* kMigrationMarkTable = "memora_migration";

class CMigrationSteps {
public:
    CMigrationSteps(CMdbAccess& db, IMigrationProgress* progress);

    // Each answers false on a failed statement or a copy that differs from its source; Failure()
    // then says which (UTF-8, Japanese) and EngineError() the engine's reason, if any.
    [[nodiscard]] bool CopySettings(MigrationTableCount& count);
    [[nodiscard]] bool CopyUsers(MigrationTableCount& count);
    [[nodiscard]] bool CopyMessages(MigrationTableCount& count);
    [[nodiscard]] bool CopyTakenMail(MigrationTableCount& count);
    [[nodiscard]] bool CopyMailErrors(MigrationTableCount& count);
    // The message counter continues after the old store's (numbers of purged messages included),
    // so no number a phone may still quote is ever given again.
    [[nodiscard]] bool KeepMessageCounter();
    // Records the master's digest in the working copy: the mark of a finished migration.
    [[nodiscard]] bool MarkMigrated(const std::string& masterSha256, const std::string& time);

    const std::string& Failure() const { return m_failure; }
    const std::string& EngineError() const { return m_engineError; }

private:
    struct TableRule;
    bool copyTable(const TableRule& rule, MigrationTableCount& count);
    bool copyRows(const TableRule& rule, const std::string& columns, const std::string& values,
                  const std::string& filter, int total);
    bool verifyTable(const TableRule& rule, const std::string& columns, const std::string& values,
                     const std::string& filter, MigrationTableCount& count);
    bool sharedColumns(const TableRule& rule, std::vector<std::string>& columns);
    // One number from a one-row select; false when the statement failed.
    bool number(const std::string& sql, long long& value, const FieldMap& params = {});
    bool run(const std::string& sql, const FieldMap& params = {});
    bool failStatement(const char* stepText);
    bool failCheck(const char* stepText);

    CMdbAccess& m_db;
    IMigrationProgress* m_progress;
    const char* m_stepText = "";
    std::string m_failure;
    std::string m_engineError;
};
