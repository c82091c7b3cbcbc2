// What lets several boards share one server store without doing anything twice: the mail owner
// lock, and the claims a worker takes on a notice or a mailbox mail before it acts on it.

#include "store/DataStore.h"
#include "store/NoticeDueRules_p.h"
#include "store/UidClaim_p.h"

namespace {

// The key of the mail owner's session-level advisory lock (the write units use another).
constexpr const char* kTakeOwnerLock = "SELECT pg_try_advisory_lock(1835363696) AS held";
constexpr const char* kGiveBackOwnerLock = "SELECT pg_advisory_unlock(1835363696) AS given";

}  // namespace

int CDataStore::takeMailOwner()
{
    const OperationScope operation(*this);
    if (!m_db->IsOpen()) {
        return kStoreReadFailed;
    }
    if (!m_db->IsServer()) {
        m_failed = false;
        return 0;
    }
    // Held by this session already: no statement (this runs before every request of the workers).
    if (m_ownerSession != 0 && m_ownerSession == m_db->SessionNumber()) {
        m_failed = false;
        return 0;
    }
    RowList rows;
    if (select(kTakeOwnerLock, rows) != 1) {
        return kStoreReadFailed;
    }
    if (FieldValue(rows.front(), "held") != "t") {
        return -1;
    }
    m_ownerSession = m_db->SessionNumber();
    return 0;
}

void CDataStore::giveBackMailOwner()
{
    if (m_ownerSession == 0 || !m_db->IsOpen() || m_ownerSession != m_db->SessionNumber()) {
        return;
    }
    m_ownerSession = 0;
    // A failure here leaves the lock to end with the session, as a dropped connection does.
    RowList rows;
    (void)select(kGiveBackOwnerLock, rows);
}

int CDataStore::claimNotice(const NoticeDueRule& rule, const std::string& memoraId, const std::string& until)
{
    const OperationScope operation(*this);
    const FieldMap values{{"memora_id", memoraId}, {"until", until}, {"cutoff", now()}};
    const std::string due = std::string(" WHERE memora_id = ?memora_id AND ") + rule.dueCondition;
    // A store file serves one board, whose workers follow one another: still due is enough, and a
    // notice whose delivery was cut short goes again at once, as it always did.
    if (!m_db->IsServer()) {
        return selectValue("SELECT count(*) FROM memora" + due, values) == "1" ? 0 : -1;
    }
    return write(std::string("UPDATE memora SET ") + rule.dateColumn + " = '?until'" + due, values) == 1 ? 0 : -1;
}

int CDataStore::claimWMemora(const std::string& memoraId, const std::string& until)
{
    return claimNotice(kNewMessageNoticeDue, memoraId, until);
}

int CDataStore::claimMemora(const std::string& memoraId, const std::string& until)
{
    return claimNotice(kReadNoticeDue, memoraId, until);
}

int CDataStore::claimUID(const std::string& uid, const std::string& until)
{
    const OperationScope operation(*this);
    // One board per store file: not taken yet is enough, and nothing is left to give back.
    if (!m_db->IsServer()) {
        RowList rows;
        return select("SELECT uid FROM mail WHERE uid = '?uid'", rows, {{"uid", uid}}) == 0 ? 0 : -1;
    }
    const std::string prefix = kUidClaimPrefix;
    int inserted = -1;
    inTransaction([&] {
        // A claim whose board ended before acting or giving it back is untaken again.
        write("DELETE FROM mail WHERE uid = '?uid' AND read_date LIKE '" + prefix + "%' AND read_date < '?expired'",
              {{"uid", uid}, {"expired", prefix + now()}});
        inserted = write("INSERT OR IGNORE INTO mail (uid, read_date) VALUES ('?uid', '?claim')",
                         {{"uid", uid}, {"claim", prefix + until}});
    });
    return !m_failed && inserted == 1 ? 0 : -1;
}

int CDataStore::releaseUID(const std::string& uid)
{
    const OperationScope operation(*this);
    write("DELETE FROM mail WHERE uid = '?uid' AND read_date LIKE '" + std::string(kUidClaimPrefix) + "%'",
          {{"uid", uid}});
    return m_failed ? -1 : 0;
}
