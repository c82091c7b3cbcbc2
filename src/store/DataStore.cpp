// CDataStore: connection, start-up queries and the statement helpers the table groups share.

#include "store/DataStore.h"

#include "runtime/DateTime.h"
#include "store/KeptServerConnections_p.h"
#include "store/StoreFiles.h"

#include <mutex>

namespace {

// Function-local statics are built on first use, so they are ready even for constructors of global
// objects. DefaultLocation hands out a bare reference and must be used only while this lock is
// held.
std::mutex& LocationLock()
{
    static std::mutex lock;
    return lock;
}

StoreLocation& DefaultLocation()
{
    static StoreLocation location;
    return location;
}

}  // namespace

void SetDefaultStoreLocation(const StoreLocation& location)
{
    const std::lock_guard<std::mutex> guard(LocationLock());
    DefaultLocation() = location;
}

// Returns a copy made under the lock, so a later change of the default does not affect the caller.
StoreLocation DefaultStoreLocation()
{
    const std::lock_guard<std::mutex> guard(LocationLock());
    return DefaultLocation();
}

// A non-empty conninfo selects the server; otherwise the store file in dataDir is opened. The
// connection may have failed to open, so callers check IsOpen.
std::unique_ptr<CMdbAccess> OpenStoreConnection(const StoreLocation& location)
{
    if (!location.server.conninfo.empty()) {
        return std::make_unique<CMdbAccess>(location.server);
    }
    return std::make_unique<CMdbAccess>(JoinStorePath(location.dataDir, kStoreFileName),
                                        StoreConnectText(location.password));
}

CDataStore::CDataStore() : CDataStore(DefaultStoreLocation(), true) {}

CDataStore::CDataStore(const StoreLocation& location) : CDataStore(location, false) {}

// m_db depends on m_keepsConnection, and m_failed and m_busy depend on m_db. Members are
// initialised in the order the class declares them, so that order must be kept there.
CDataStore::CDataStore(const StoreLocation& location, bool keepsServerConnection)
    : m_location(location),
      m_keepsConnection(keepsServerConnection && !location.server.conninfo.empty()),
      m_db(m_keepsConnection ? TakeServerConnection(location.server) : OpenStoreConnection(location)),
      m_failed(!m_db->IsOpen()),
      m_busy(m_db->LastFailedBusy())
{
}

CDataStore::~CDataStore()
{
    // Has to stay ahead of the move below, which leaves m_db empty.
    giveBackMailOwner();
    if (m_keepsConnection) {
        KeepServerConnection(m_location.server, std::move(m_db));
    }
}

CDataStore::OperationScope::OperationScope(CDataStore& store) : m_store(store)
{
    // Only the outermost scope resets the failure state. A store method called from another one
    // raises the depth from 1 to 2 and so keeps the failures already noted.
    if (m_store.m_operationDepth++ == 0) {
        m_store.m_failed = !m_store.m_db->IsOpen();
        m_store.m_busy = m_store.m_failed && m_store.GetOpenStatus() == MdbOpenStatus::Busy;
    }
}

CDataStore::OperationScope::~OperationScope() { --m_store.m_operationDepth; }

int CDataStore::getStartMode(std::string& mode)
{
    const OperationScope operation(*this);
    mode = selectValue("SELECT column_value FROM def_data WHERE column_name = 'kido_mode'");
    return -1;
}

int CDataStore::existAdmin()
{
    const OperationScope operation(*this);
    RowList rows;
    const int count = select("SELECT user_id FROM user WHERE kengen = 'M' LIMIT 1", rows);
    // 0 means an administrator exists, -1 that none does; a failed read gets its own code so that
    // it is not mistaken for an empty table.
    return count > 0 ? 0 : m_failed ? kStoreReadFailed : -1;
}

// Failures stick: a later successful statement does not clear them, so one test of m_failed covers
// a whole operation.
void CDataStore::noteFailure(bool failed)
{
    if (failed) {
        m_failed = true;
        m_busy = m_busy || m_db->LastFailedBusy();
    }
}

int CDataStore::select(const std::string& sqlTemplate, RowList& rows, const FieldMap& params)
{
    const int count = m_db->selectMdb(sqlTemplate, rows, params);
    noteFailure(m_db->LastFailed());
    return count;
}

int CDataStore::write(const std::string& sqlTemplate, const FieldMap& params)
{
    const int changed = m_db->updateMdb(sqlTemplate, params);
    noteFailure(m_db->LastFailed());
    return changed;
}

std::string CDataStore::selectValue(const std::string& sqlTemplate, const FieldMap& params)
{
    RowList rows;
    if (select(sqlTemplate, rows, params) <= 0 || rows.front().empty()) {
        return {};
    }
    // Takes whichever entry the row's map puts first, so the query should select a single column.
    return rows.front().begin()->second;
}

// -1 stands for an empty result as well as a failed read; m_failed tells them apart.
int CDataStore::selectList(const std::string& sqlTemplate, RowList& list, const FieldMap& params)
{
    return select(sqlTemplate, list, params) > 0 ? 0 : -1;
}

// The statements report through m_failed, not by a result. A failure noted earlier in the same
// operation also prevents the commit. When Begin fails, they are not run at all.
void CDataStore::inTransaction(const std::function<void()>& statements)
{
    if (!m_db->Begin()) {
        noteFailure(true);
        return;
    }
    statements();
    if (!m_failed) {
        noteFailure(!m_db->Commit());
    }
    // Tested again rather than as an else, so that a failed commit is rolled back too.
    if (m_failed) {
        m_db->Rollback();
    }
}

std::string CDataStore::now() const
{
    return m_clock ? m_clock() : std::string(StoreTimestampNow().GetText());
}
