#pragma once
// CDataStore: one connection to the store file "memora.mdb" in the data directory. Every read and
// write of the system is one of its methods; the statements live by table group in
// DataStoreUsers.cpp (user, def_data), DataStoreMessages.cpp (memora), DataStoreMail.cpp
// (mail, mail_error) and DataStoreRecvLog.cpp (recv_log).
//
// Results are ints: 0 done or found, -1 nothing found, as each method says; the reads that decide
// a right (existAdmin, isAdmin) answer kStoreReadFailed when the store could not be read, so that
// "no" is never taken from a read that did not happen. Texts are Shift_JIS bytes; ids and times
// are texts (times are StoreTimestamps, 17 digits, so text order is time order). A store that
// could not be opened answers every read like an empty store and loses every write; IsOpen() and
// LastOperationFailed() tell that apart from a real empty answer, so start-up can refuse and a
// screen can report a lost write.
// The writes the mail workers make (messages, read marks, notice states, taken mails, mail
// errors) answer -1 when their statement failed (a full disk, a lock held too long), so that a
// worker never counts a lost write as done.
//
// One connection per unit of work, used by one thread at a time. On a store server the units at
// the default location (the screens') hand their connection on to the next unit instead of
// closing it; a store file is opened by every unit, which so notices a file replaced by a restore.

#include "store/FieldMap.h"
#include "store/MdbAccess.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct NoticeDueRule;

// Where the store lives and how it is keyed; start-up sets the process-wide default once, from the
// data directory and memora.conf, before any screen or worker runs. With a server connection text
// the store is on that PostgreSQL server instead of the file in the data directory.
struct StoreLocation {
    std::string dataDir;
    std::string password;
    MdbServer server{};
};

// A new connection to the store at `location` (the file, or the server when it names one).
std::unique_ptr<CMdbAccess> OpenStoreConnection(const StoreLocation& location);

void SetDefaultStoreLocation(const StoreLocation& location);
StoreLocation DefaultStoreLocation();

// What existAdmin and isAdmin answer when their read failed (neither yes, 0, nor no, -1); the
// store requests of the mail workers answer it for every read that failed.
inline constexpr int kStoreReadFailed = -2;

// The current local time as a StoreTimestamp; replaceable so that tests control the queues' cut-off.
using StoreClock = std::function<std::string()>;

class CDataStore {
public:
    CDataStore();  // the default location (a kept connection on a store server)
    explicit CDataStore(const StoreLocation& location);
    virtual ~CDataStore();
    CDataStore(const CDataStore&) = delete;
    CDataStore& operator=(const CDataStore&) = delete;

    const StoreLocation& GetLocation() const { return m_location; }
    bool IsOpen() const { return m_db->IsOpen(); }
    MdbOpenStatus GetOpenStatus() const { return m_db->GetOpenStatus(); }
    // True when any statement of the most recent operation failed (always, when not open).
    bool LastOperationFailed() const { return m_failed; }
    // True when the most recent operation failed because another connection held the store
    // locked for longer than the busy wait (or the open did): the same operation later may work.
    bool LastOperationBusy() const { return m_failed && m_busy; }
    void SetClock(StoreClock clock) { m_clock = std::move(clock); }

    // Start-up.
    int getStartMode(std::string& mode);  // value of "kido_mode" (empty when none); answers -1
    int existAdmin();  // 0 when a user with kengen "M" exists, -1 when none, or kStoreReadFailed

    // Users.
    int getUserList(RowList& list);  // user_id, user_name by order_id; 0 rows, -1 none
    int getMaxOrderId();             // largest order_id; 0 when there is no user
    int findUser(const std::string& userId);
    int getUser(const std::string& userId, std::string& userName, std::string& mail);
    int getOrderId(const std::string& userId);  // the number; -1 when no row or no number
    int saveUser(const std::string& userId, const std::string& userName, const std::string& mail,
                 int orderId);
    int setAdmin(const std::string& userId, const std::string& userName, const std::string& mail,
                 int orderId);
    int clearAdmin(const std::string& userId);
    int isAdmin(const std::string& userId);  // 0 yes, -1 no, or kStoreReadFailed
    int deleteUser(const std::string& userId);
    // Replaces the user oldId by newId with the given name, mail and rights, at oldId's position,
    // and moves his written and received messages to newId when the ids differ: all of it in one
    // transaction. 0 when written; -1 with nothing changed when oldId is not registered, newId is
    // another registered user's card, or a statement failed.
    int changeUser(const std::string& oldId, const std::string& newId, const std::string& userName,
                   const std::string& mail, bool admin);
    int getFeLiCaIDFromMail(const std::string& mail, std::string& userId);
    int getFeLiCaIDFromName(const std::string& userName, std::string& userId);

    // Settings (def_data).
    int getDefault(FieldMap& settings);        // fills map[column_name] = column_value; answers -1
    int setDefault(const FieldMap& settings);  // empty values are stored as NULL; answers -1
    int setSimpleMode();
    int setDetailMode();

    // Messages and notice queues.
    int addMemora(const std::string& fromId, const std::string& toId, const std::string& memoraDate,
                  const std::string& memora, bool wantsReadNotice);
    // One message to several recipients, with one timestamp: every row or none (then -1).
    int addMemoraToAll(const std::string& fromId, const std::vector<std::string>& toIds,
                       const std::string& memoraDate, const std::string& memora, bool wantsReadNotice);
    int getRecvMemora(const std::string& userId, bool all, RowList& list);
    int getRecvRireki(const std::string& userId, RowList& list);
    // 0 when message memoraId is addressed to toId, whatever either side has cleared; else -1.
    int existRecvMemora(const std::string& memoraId, const std::string& toId);
    int getSendRireki(const std::string& userId, RowList& list);
    int readMemora(const std::string& memoraId, const std::string& retReadDate);
    // readMemora for each of these messages with one time, in one transaction (one sync of the
    // file instead of one per message): all of them, or none and -1.
    int readMemoraAll(const std::vector<std::string>& memoraIds, const std::string& retReadDate);
    int deleteSentMemora(const std::string& fromId);
    int deleteRecvMemora(const std::string& toId);
    // The same two, bounded to the rows up to memora_id `lastMemoraId`: the newest message a screen
    // showed, so that one that arrived after the screen was filled is not deleted unseen. 0 done,
    // -1 when nothing was changed because a statement failed.
    int deleteSentMemoraUpTo(const std::string& fromId, const std::string& lastMemoraId);
    int deleteRecvMemoraUpTo(const std::string& toId, const std::string& lastMemoraId);
    int changeMemoraUser(const std::string& oldId, const std::string& newId);
    int getSendMemora(RowList& list);  // read notices due, earliest ret_read_date first
    int skipMemora(const std::string& memoraId, const std::string& time);
    int sendMemora(const std::string& memoraId, const std::string& time);
    int resendMemora(const std::string& memoraId, const std::string& time);
    int getSendWMemora(RowList& list);  // new-message notices due, earliest memora_date first
    int skipWMemora(const std::string& memoraId, const std::string& time);
    int sendWMemora(const std::string& memoraId, const std::string& time);
    int resendWMemora(const std::string& memoraId, const std::string& time);
    // The earliest send time among a queue's waiting rows, due or not (a row is due once the clock
    // has passed it): until then, a due-row read that found nothing finds nothing again unless the
    // store is written. 0 with the time, -1 when no waiting row has one.
    int nextSendMemoraTime(std::string& time);
    int nextSendWMemoraTime(std::string& time);

    // Mail bookkeeping.
    int existUID(const std::string& uid);
    // Copies `uidList` (one id per line) into `remaining` with the text of every line whose id is
    // recorded removed, line ends kept. 0 when the mail table has any row, -1 when it is empty.
    int existUIDList(const std::string& uidList, std::string& remaining);
    int addUID(const std::string& uid);
    int setMailError(const std::string& mailKbn, const std::string& memoraId,
                     const std::string& userId, const std::string& address,
                     const std::string& server, const std::string& port,
                     const std::string& errorDate, const std::string& errorMsg);
    int setMailError2(const std::string& server, const std::string& port,
                      const std::string& errorDate, const std::string& errorMsg);
    int setMailError3(const std::string& mailKbn, const std::string& userId,
                      const std::string& address, const std::string& server,
                      const std::string& port, const std::string& errorDate,
                      const std::string& errorMsg);
    int getMailErrorList(RowList& list);  // newest error_date first
    int deleteMailError(const std::string& errorNo);

    // Receive log: one row for a mail the poll took and did nothing with (reason: RecvLogReason as
    // text), the newest kRecvLogRows kept; older rows go in the same transaction. 0 written, -1
    // when nothing was.
    int addRecvLog(const std::string& recvDate, const std::string& address, const std::string& subject,
                   const std::string& reason, const std::string& detail);
    // log_no, recv_date, address, subject, reason, detail; newest first. 0 rows, -1 none (also for a
    // store that has never logged: it has no table yet).
    int getRecvLogList(RowList& list);
    int deleteRecvLog(const std::string& logNo);  // 0 done, -1 when the delete failed

    // Several boards on one server store (DataStoreClaims.cpp). The mail owner: 0 when this
    // connection's server session holds the lock that lets one board at a time run the mail
    // workers' passes (taken now, or kept from before in the same session), -1 when another
    // session holds it, kStoreReadFailed when the connection failed. A store file serves one PC:
    // always 0 while it is open.
    int takeMailOwner();
    // Claims one due notice until `until` (a StoreTimestamp) before it is sent: on a server store
    // its due time moves to `until`, so no other board finds it due meanwhile, and a board that
    // ends before writing the outcome leaves it due again then; a store file serves one board, so
    // there it is only checked to be still due. 0 claimed; -1 when it is no longer due (sent,
    // claimed by another board) or the statement failed.
    int claimWMemora(const std::string& memoraId, const std::string& until);
    int claimMemora(const std::string& memoraId, const std::string& until);
    // Takes a mailbox mail's unique id until `until` before the mail is acted on (on a server
    // store a unique insert; on a store file only the check that it is not taken): 0 taken, -1
    // when it is taken already (or the statement failed). addUID makes it taken for good,
    // releaseUID gives an act that did not happen back to a later poll; a claim neither reached
    // counts as untaken once `until` has passed.
    int claimUID(const std::string& uid, const std::string& until);
    int releaseUID(const std::string& uid);

private:
    CDataStore(const StoreLocation& location, bool keepsServerConnection);

    // Held by every public operation: the statements run while the outermost one is held decide
    // LastOperationFailed() (operations built from others, like setAdmin, count as one).
    class OperationScope {
    public:
        explicit OperationScope(CDataStore& store);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        CDataStore& m_store;
    };

    // Marks the operation failed when `failed`, and busy when the connection's failure was a lock.
    void noteFailure(bool failed);
    int select(const std::string& sqlTemplate, RowList& rows, const FieldMap& params = {});
    int write(const std::string& sqlTemplate, const FieldMap& params = {});
    // The value of the first row of a one-column select, or empty text.
    std::string selectValue(const std::string& sqlTemplate, const FieldMap& params = {});
    // A list select answering 0 when rows came back, else -1.
    int selectList(const std::string& sqlTemplate, RowList& list, const FieldMap& params = {});
    // Runs the statements as one unit: all of them, or none when any fails.
    void inTransaction(const std::function<void()>& statements);
    // One message row; on a store server also its announcement to the listening boards, which
    // needs the caller's transaction to go with the row.
    void insertMemora(const std::string& fromId, const std::string& toId, const std::string& memoraDate,
                      const std::string& memora, bool wantsReadNotice);
    // The two statements of changeMemoraUser, for a transaction that is already open.
    void moveMessages(const std::string& oldId, const std::string& newId);
    int setMemoraState(const char* stateColumn, const char* dateColumn, const char* state,
                       const std::string& memoraId, const std::string& time);
    // An empty `lastMemoraId` flags every row of the user.
    int markDeletedAndPurge(const char* flagColumn, const char* idColumn, const std::string& userId,
                            const std::string& lastMemoraId = {});
    std::string now() const;
    // claimWMemora and claimMemora on their queue's rule.
    int claimNotice(const NoticeDueRule& rule, const std::string& memoraId, const std::string& until);
    // Gives the mail owner lock back when this session holds it, so that another board takes the
    // mail at its next request instead of when the server has ended the session.
    void giveBackMailOwner();

    StoreLocation m_location;
    bool m_keepsConnection;  // the connection is handed on to the next unit when this one ends
    std::unique_ptr<CMdbAccess> m_db;
    StoreClock m_clock;
    bool m_failed = true;
    bool m_busy = false;  // with m_failed: a failure of this operation was a lock held elsewhere
    int m_operationDepth = 0;
    unsigned long long m_ownerSession = 0;  // the server session that took the mail owner lock; 0 none
};
