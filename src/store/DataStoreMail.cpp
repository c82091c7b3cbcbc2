// The mail table (POP3 messages already taken) and the mail_error table (failed mail
// transactions, read and pruned on the mail error list).

#include "store/DataStore.h"
#include "store/UidClaim_p.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

// The id of one line of a UIDL-style list: the line without its line end.
std::string_view LineId(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

int CDataStore::existUID(const std::string& uid)
{
    const OperationScope operation(*this);
    RowList rows;
    return select("SELECT uid FROM mail WHERE uid = '?uid'", rows, {{"uid", uid}}) > 0 ? 0 : -1;
}

int CDataStore::existUIDList(const std::string& uidList, std::string& remaining)
{
    const OperationScope operation(*this);
    // One row holding every recorded id, one per line: a mailbox of thousands of taken mails costs
    // one text here instead of a row map per id. An id with a line feed of its own is left out of
    // the text: it can never equal a line of the list, and split it could match lines it is not.
    RowList rows;
    // A claim that ended without the act being recorded or given back counts as untaken.
    const std::string prefix = kUidClaimPrefix;
    select("SELECT count(*) AS ids, "
           "group_concat(CASE WHEN instr(uid, char(10)) = 0 THEN uid END, char(10)) AS uids FROM mail "
           "WHERE read_date IS NULL OR read_date NOT LIKE '" + prefix + "%' OR read_date >= '?expired'",
           rows, {{"expired", prefix + now()}});
    // A read that failed must not look like an empty table: every mail of the mailbox would be
    // taken again (and every command answered again) at each poll. Nothing counts as new then;
    // the mails stay in the mailbox for a poll that can read the table.
    const bool readFailed = LastOperationFailed() || rows.empty();
    if (!readFailed && FieldValue(rows.front(), "ids") == "0") {
        remaining = uidList;
        return -1;
    }
    // Whole lines against a hash set: one pass over the mailbox, and an id that is a prefix or
    // part of another ("12" in "123") never touches the other's line.
    std::unordered_set<std::string_view> recorded;
    if (!readFailed) {
        const std::string_view all = FieldValue(rows.front(), "uids");
        recorded.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = std::min(all.find('\n', start), all.size());
            recorded.insert(all.substr(start, end - start));
            start = end + 1;
        }
    }
    remaining.clear();
    remaining.reserve(uidList.size());
    std::size_t start = 0;
    while (start < uidList.size()) {
        const std::size_t newline = uidList.find('\n', start);
        const std::size_t end = newline == std::string::npos ? uidList.size() : newline + 1;
        const std::string_view line(uidList.data() + start, end - start);
        const std::string_view id = LineId(line);
        if (!id.empty() && (readFailed || recorded.count(id) != 0)) {
            remaining.append(line.substr(id.size()));
        } else {
            remaining.append(line);
        }
        start = end;
    }
    return readFailed ? -1 : 0;
}

int CDataStore::addUID(const std::string& uid)
{
    const OperationScope operation(*this);
    // Recording an id twice leaves the one row: the mail counts as taken either way. A claim on
    // it becomes the taken time. (Each statement alone leaves the id taken.)
    const FieldMap values{{"uid", uid}, {"read_date", now()}};
    write("UPDATE mail SET read_date = '?read_date' WHERE uid = '?uid' AND read_date LIKE '" +
              std::string(kUidClaimPrefix) + "%'",
          values);
    write("INSERT OR IGNORE INTO mail (uid, read_date) VALUES ('?uid', '?read_date')", values);
    return m_failed ? -1 : 0;
}

int CDataStore::setMailError(const std::string& mailKbn, const std::string& memoraId,
                             const std::string& userId, const std::string& address,
                             const std::string& server, const std::string& port,
                             const std::string& errorDate, const std::string& errorMsg)
{
    const OperationScope operation(*this);
    // An empty memora_id, user_id or address is stored as NULL: kinds "1" and "4"-"6" have none.
    write("INSERT INTO mail_error (mail_kbn, memora_id, user_id, address, server, port, "
          "error_date, error_msg) VALUES ('?mail_kbn', ?memora_id, NULLIF('?user_id', ''), "
          "NULLIF('?address', ''), '?server', '?port', '?error_date', '?error_msg')",
          {{"mail_kbn", mailKbn},
           {"memora_id", memoraId},
           {"user_id", userId},
           {"address", address},
           {"server", server},
           {"port", port},
           {"error_date", errorDate},
           {"error_msg", errorMsg}});
    return m_failed ? -1 : 0;
}

int CDataStore::setMailError2(const std::string& server, const std::string& port,
                              const std::string& errorDate, const std::string& errorMsg)
{
    return setMailError("1", "", "", "", server, port, errorDate, errorMsg);
}

int CDataStore::setMailError3(const std::string& mailKbn, const std::string& userId,
                              const std::string& address, const std::string& server,
                              const std::string& port, const std::string& errorDate,
                              const std::string& errorMsg)
{
    return setMailError(mailKbn, "", userId, address, server, port, errorDate, errorMsg);
}

int CDataStore::getMailErrorList(RowList& list)
{
    const OperationScope operation(*this);
    // LEFT JOIN: rows without a user, or whose user was deleted, stay with an empty name.
    return selectList("SELECT e.error_no, e.mail_kbn, e.memora_id, e.error_date, u.user_name, "
                      "e.address, e.server, e.port, e.error_msg "
                      "FROM mail_error e LEFT JOIN user u ON u.user_id = e.user_id "
                      "ORDER BY e.error_date DESC, e.error_no DESC",
                      list);
}

int CDataStore::deleteMailError(const std::string& errorNo)
{
    const OperationScope operation(*this);
    write("DELETE FROM mail_error WHERE error_no = ?error_no", {{"error_no", errorNo}});
    return 0;
}
