// The recv_log table: phone mails the poll took and did nothing with, shown on the receive log
// screen.

#include "store/DataStore.h"
#include "store/StoreSchema.h"

#include <string>

int CDataStore::addRecvLog(const std::string& recvDate, const std::string& address, const std::string& subject,
                           const std::string& reason, const std::string& detail)
{
    const OperationScope operation(*this);
    inTransaction([&] {
        write(kRecvLogTable);
        write("INSERT INTO recv_log (recv_date, address, subject, reason, detail) "
              "VALUES ('?recv_date', '?address', '?subject', '?reason', '?detail')",
              {{"recv_date", recvDate}, {"address", address}, {"subject", subject}, {"reason", reason},
               {"detail", detail}});
        // Ids only grow, so the newest rows are those with the largest ids.
        write("DELETE FROM recv_log WHERE log_no < "
              "(SELECT log_no FROM recv_log ORDER BY log_no DESC LIMIT 1 OFFSET ?older)",
              {{"older", std::to_string(kRecvLogRows - 1)}});
    });
    return LastOperationFailed() ? -1 : 0;
}

int CDataStore::getRecvLogList(RowList& list)
{
    const OperationScope operation(*this);
    if (selectValue("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'recv_log'") != "1") {
        return -1;
    }
    return selectList("SELECT log_no, recv_date, address, subject, reason, detail FROM recv_log "
                      "ORDER BY log_no DESC",
                      list);
}

int CDataStore::deleteRecvLog(const std::string& logNo)
{
    const OperationScope operation(*this);
    write("DELETE FROM recv_log WHERE log_no = ?log_no", {{"log_no", logNo}});
    return LastOperationFailed() ? -1 : 0;
}
