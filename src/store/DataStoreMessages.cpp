// The memora table: one row per message and recipient, with two small state machines, wrt_send
// for the new-message notice and ret_send for the read notice. Lists and queues join the user
// table, so rows whose other party is no longer registered drop out of them but stay stored.
// Each query has its index (see StoreSchema.cpp); the due queues must cost well under 1 ms when
// nothing is due, because the idle notifiers ask every second.

#include "store/DataStore.h"
#include "store/NewMessageListener.h"
#include "store/NoticeDueRules_p.h"

namespace {

// A received or written list: `own` is the caller's column, `other` the party shown.
std::string MessageListTemplate(const std::string& own, const std::string& other,
                                const std::string& deletedFlag, bool unreadOnly)
{
    return "SELECT m.memora_id, u.user_id, u.user_name, m.memora_date, m.memora, m.ret_send, "
           "m.ret_read_date FROM memora m JOIN user u ON u.user_id = m." + other +
           " WHERE m." + own + " = '?user_id' AND m." + deletedFlag + " IS NULL" +
           (unreadOnly ? " AND m.ret_read_date IS NULL" : "") +
           " ORDER BY m.memora_date DESC, m.memora_id DESC";
}

}  // namespace

int CDataStore::addMemora(const std::string& fromId, const std::string& toId,
                          const std::string& memoraDate, const std::string& memora,
                          bool wantsReadNotice)
{
    const OperationScope operation(*this);
    if (!m_db->IsServer()) {
        insertMemora(fromId, toId, memoraDate, memora, wantsReadNotice);
        return m_failed ? -1 : 0;
    }
    // The row and its announcement commit together: no board is woken for a message that is not there.
    inTransaction([&] { insertMemora(fromId, toId, memoraDate, memora, wantsReadNotice); });
    return m_failed ? -1 : 0;
}

int CDataStore::addMemoraToAll(const std::string& fromId, const std::vector<std::string>& toIds,
                               const std::string& memoraDate, const std::string& memora,
                               bool wantsReadNotice)
{
    const OperationScope operation(*this);
    inTransaction([&] {
        for (const std::string& toId : toIds) {
            insertMemora(fromId, toId, memoraDate, memora, wantsReadNotice);
        }
    });
    return m_failed ? -1 : 0;
}

void CDataStore::insertMemora(const std::string& fromId, const std::string& toId,
                              const std::string& memoraDate, const std::string& memora,
                              bool wantsReadNotice)
{
    write("INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, wrt_send) "
          "VALUES ('?from_id', '?to_id', '?memora_date', '?memora', '?ret_send', '1')",
          {{"from_id", fromId},
           {"to_id", toId},
           {"memora_date", memoraDate},
           {"memora", memora},
           {"ret_send", wantsReadNotice ? "1" : "0"}});
    if (m_db->IsServer() && !m_failed) {
        // Delivered at the commit to every board listening (CNewMessageListener); the recipient's
        // card id only, which every board may read anyway.
        RowList sent;
        select("SELECT pg_notify('" + std::string(kNewMessageChannel) + "', '?to_id')", sent, {{"to_id", toId}});
    }
}

int CDataStore::getRecvMemora(const std::string& userId, bool all, RowList& list)
{
    const OperationScope operation(*this);
    return selectList(MessageListTemplate("to_id", "from_id", "to_del_flg", !all), list,
                      {{"user_id", userId}});
}

int CDataStore::getRecvRireki(const std::string& userId, RowList& list)
{
    return getRecvMemora(userId, true, list);
}

int CDataStore::existRecvMemora(const std::string& memoraId, const std::string& toId)
{
    const OperationScope operation(*this);
    RowList rows;
    return select("SELECT memora_id FROM memora WHERE memora_id = ?memora_id AND to_id = '?to_id'", rows,
                  {{"memora_id", memoraId}, {"to_id", toId}}) > 0
               ? 0
               : -1;
}

int CDataStore::getSendRireki(const std::string& userId, RowList& list)
{
    const OperationScope operation(*this);
    return selectList(MessageListTemplate("from_id", "to_id", "from_del_flg", false), list,
                      {{"user_id", userId}});
}

int CDataStore::readMemora(const std::string& memoraId, const std::string& retReadDate)
{
    const OperationScope operation(*this);
    write("UPDATE memora SET ret_read_date = NULLIF('?ret_read_date', '') "
          "WHERE memora_id = ?memora_id",
          {{"memora_id", memoraId}, {"ret_read_date", retReadDate}});
    return m_failed ? -1 : 0;
}

int CDataStore::readMemoraAll(const std::vector<std::string>& memoraIds, const std::string& retReadDate)
{
    const OperationScope operation(*this);
    inTransaction([&] {
        for (const std::string& memoraId : memoraIds) {
            readMemora(memoraId, retReadDate);
        }
    });
    return m_failed ? -1 : 0;
}

int CDataStore::markDeletedAndPurge(const char* flagColumn, const char* idColumn,
                                    const std::string& userId, const std::string& lastMemoraId)
{
    const OperationScope operation(*this);
    const std::string bound = lastMemoraId.empty() ? "" : " AND memora_id <= ?last_id";
    // Flag and purge together, so a failure never leaves rows flagged on both sides yet stored.
    inTransaction([&] {
        write(std::string("UPDATE memora SET ") + flagColumn + " = '1' WHERE " + idColumn +
                  " = '?user_id'" + bound,
              {{"user_id", userId}, {"last_id", lastMemoraId}});
        write("DELETE FROM memora WHERE from_del_flg = '1' AND to_del_flg = '1'");
    });
    return 0;
}

int CDataStore::deleteSentMemora(const std::string& fromId)
{
    return markDeletedAndPurge("from_del_flg", "from_id", fromId);
}

int CDataStore::deleteRecvMemora(const std::string& toId)
{
    return markDeletedAndPurge("to_del_flg", "to_id", toId);
}

int CDataStore::deleteSentMemoraUpTo(const std::string& fromId, const std::string& lastMemoraId)
{
    const OperationScope operation(*this);
    markDeletedAndPurge("from_del_flg", "from_id", fromId, lastMemoraId);
    return m_failed ? -1 : 0;
}

int CDataStore::deleteRecvMemoraUpTo(const std::string& toId, const std::string& lastMemoraId)
{
    const OperationScope operation(*this);
    markDeletedAndPurge("to_del_flg", "to_id", toId, lastMemoraId);
    return m_failed ? -1 : 0;
}

int CDataStore::changeMemoraUser(const std::string& oldId, const std::string& newId)
{
    const OperationScope operation(*this);
    inTransaction([&] { moveMessages(oldId, newId); });
    return 0;
}

void CDataStore::moveMessages(const std::string& oldId, const std::string& newId)
{
    const FieldMap params{{"old_id", oldId}, {"new_id", newId}};
    write("UPDATE memora SET from_id = '?new_id' WHERE from_id = '?old_id'", params);
    write("UPDATE memora SET to_id = '?new_id' WHERE to_id = '?old_id'", params);
}

int CDataStore::getSendMemora(RowList& list)
{
    const OperationScope operation(*this);
    // The writer gets the notice: the from_ keys name the writer, to_name the reader.
    return selectList(
        "SELECT w.user_id, w.user_name AS from_name, w.mail AS from_mail, m.memora_id, m.memora, "
        "m.ret_read_date, r.user_name AS to_name "
        "FROM memora m CROSS JOIN user w CROSS JOIN user r "
        "WHERE w.user_id = m.from_id AND r.user_id = m.to_id AND " +
            std::string(kReadNoticeDue.dueCondition) + " ORDER BY m.ret_read_date, m.memora_id",
        list, {{"cutoff", now()}});
}

int CDataStore::getSendWMemora(RowList& list)
{
    const OperationScope operation(*this);
    // The recipient gets the notice: the from_ keys name the recipient, to_name the writer.
    return selectList(
        "SELECT r.user_id, r.user_name AS from_name, r.mail AS from_mail, m.memora_id, m.memora, "
        "m.memora_date, w.user_name AS to_name "
        "FROM memora m CROSS JOIN user r CROSS JOIN user w "
        "WHERE r.user_id = m.to_id AND w.user_id = m.from_id AND " +
            std::string(kNewMessageNoticeDue.dueCondition) + " ORDER BY m.memora_date, m.memora_id",
        list, {{"cutoff", now()}});
}

// Every time after which a row of a queue becomes due must be named here: the window's idle polls
// are not run again before it while nothing is written.
int CDataStore::nextSendMemoraTime(std::string& time)
{
    const OperationScope operation(*this);
    time = selectValue("SELECT MIN(ret_send_date) FROM memora WHERE ret_send = '1' AND ret_read_date IS NOT NULL");
    return time.empty() ? -1 : 0;
}

int CDataStore::nextSendWMemoraTime(std::string& time)
{
    const OperationScope operation(*this);
    time = selectValue("SELECT MIN(wrt_send_date) FROM memora WHERE wrt_send = '1'");
    return time.empty() ? -1 : 0;
}

int CDataStore::setMemoraState(const char* stateColumn, const char* dateColumn, const char* state,
                               const std::string& memoraId, const std::string& time)
{
    const OperationScope operation(*this);
    write(std::string("UPDATE memora SET ") + stateColumn + " = '" + state + "', " + dateColumn +
              " = NULLIF('?time', '') WHERE memora_id = ?memora_id",
          {{"memora_id", memoraId}, {"time", time}});
    return m_failed ? -1 : 0;
}

int CDataStore::skipMemora(const std::string& memoraId, const std::string& time)
{
    return setMemoraState("ret_send", "ret_send_date", "3", memoraId, time);
}

int CDataStore::sendMemora(const std::string& memoraId, const std::string& time)
{
    return setMemoraState("ret_send", "ret_send_date", "2", memoraId, time);
}

int CDataStore::resendMemora(const std::string& memoraId, const std::string& time)
{
    return setMemoraState("ret_send", "ret_send_date", "1", memoraId, time);
}

int CDataStore::skipWMemora(const std::string& memoraId, const std::string& time)
{
    return setMemoraState("wrt_send", "wrt_send_date", "3", memoraId, time);
}

int CDataStore::sendWMemora(const std::string& memoraId, const std::string& time)
{
    return setMemoraState("wrt_send", "wrt_send_date", "2", memoraId, time);
}

int CDataStore::resendWMemora(const std::string& memoraId, const std::string& time)
{
    return setMemoraState("wrt_send", "wrt_send_date", "1", memoraId, time);
}
