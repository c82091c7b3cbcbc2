#pragma once
// CWorkerStore: a mail worker's store requests, one typed function per request. Underneath, each
// still travels to the worker's window as the named request with one pointer per argument (the
// window's contract, store/StoreRequests.h); the packing of those pointers lives only here, so a
// caller can no longer hand the table an argument of the wrong kind or in the wrong place.
//
// Every function answers as the request does (store/StoreRequests.h), and -1 at once, with
// nothing run and no out argument touched, when the worker has no window or the window has closed:
// a write that never ran is not a write done. Functions run on the worker's thread and block until
// the window has answered.

#include "store/FieldMap.h"
#include "store/RecvLogReason.h"

#include <string>
#include <vector>

class CMailWorker;

// One mail error row; each request writes the fields its table names and ignores the others.
// (The empty initializers let callers name only the fields they set.)
struct MailErrorRecord {
    std::string kind{};      // mail_kbn
    std::string memoraId{};
    std::string userId{};
    std::string address{};
    std::string server{};
    std::string port{};
    std::string date{};      // a StoreTimestamp
    std::string message{};
};

// One receive log row: a mail the poll took and did nothing with.
struct RecvLogRecord {
    std::string date{};     // a StoreTimestamp
    std::string address{};  // the From address
    std::string subject{};  // decoded, Shift_JIS
    RecvLogReason reason = RecvLogReason::Unreadable;
    std::string detail{};   // the verdict or the names that go with the reason
};

class CWorkerStore {
public:
    explicit CWorkerStore(const CMailWorker& worker) : m_worker(worker) {}

    int getDefault(FieldMap& settings);
    int setDefault(FieldMap& settings);
    int getUser(const std::string& userId, std::string& userName, std::string& mail);
    int getUserList(RowList& list);
    int getFeLiCaIDFromMail(const std::string& mail, std::string& userId);
    int getFeLiCaIDFromName(const std::string& name, std::string& userId);

    // One message to each of toIds: every row or none.
    int addMemoraToAll(const std::string& fromId, const std::vector<std::string>& toIds,
                       const std::string& memoraDate, const std::string& memora, bool readNoticeWanted);
    int readMemora(const std::string& memoraId, const std::string& time);
    int existRecvMemora(const std::string& memoraId, const std::string& toId);
    int getSendRireki(const std::string& userId, RowList& list);
    int getRecvRireki(const std::string& userId, RowList& list);

    // The two notice queues: due rows, and the outcome of one row.
    int getSendWMemora(RowList& list);
    int sendWMemora(const std::string& memoraId, const std::string& time);
    int skipWMemora(const std::string& memoraId, const std::string& time);
    int resendWMemora(const std::string& memoraId, const std::string& time);
    int getSendMemora(RowList& list);
    int sendMemora(const std::string& memoraId, const std::string& time);
    int skipMemora(const std::string& memoraId, const std::string& time);
    int resendMemora(const std::string& memoraId, const std::string& time);

    // Claims taken before acting, so that two boards never act on one notice or mail (CDataStore).
    int claimWMemora(const std::string& memoraId, const std::string& until);
    int claimMemora(const std::string& memoraId, const std::string& until);

    // Taken mails of the mailbox, by unique id.
    int existUIDList(const std::string& idList, std::string& remaining);
    int addUID(const std::string& uid);
    int claimUID(const std::string& uid, const std::string& until);
    int releaseUID(const std::string& uid);

    int setMailError(const MailErrorRecord& record);   // all fields
    int setMailError2(const MailErrorRecord& record);  // server, port, date, message
    int setMailError3(const MailErrorRecord& record);  // all but memoraId

    // 0 written, -1 not (0 also when there is no window, as for every request).
    int addRecvLog(const RecvLogRecord& record);

private:
    template <typename... Args>
    int Send(const char* name, Args&... args);

    const CMailWorker& m_worker;
};
