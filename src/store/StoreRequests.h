#pragma once
// Named store requests. The mail workers run no statement themselves: they name a request and hand
// pointers to its arguments to the window that owns them, and the window runs it here, on its own
// thread, one request at a time (the window side is an interface of the mail services).
//
// Requests and their arguments, in this order (t = text, out t = text the request writes, list,
// texts, map, flag: see RunStoreRequest), and their answers. Every write answers 0 when written
// and -1 when its statement failed: a worker must never take a lost write for a done one. Every
// read (the requests below that answer -1 for "none" or "not") answers kStoreReadFailed when its
// statement failed, so that a read that did not happen is never taken for "nothing there".
//   getUser            t user_id, out t user_name, out t mail    0 found, -1 not (outs untouched)
//   getUserList        list                                       0 rows, -1 none
//   getDefault         map                                        -1 (settings filled)
//   setDefault         map                                        -1 (the entries written, all or none)
//   getSendMemora      list                                       0 rows, -1 none
//   addMemora          t from_id, t to_id, t memora_date, t memora, flag read notice wanted   0 / -1
//   addMemoraToAll     t from_id, texts to_ids, t memora_date, t memora, flag    0 all rows, -1 none
//   skipMemora, sendMemora, readMemora, resendMemora              t memora_id, t time    0 / -1
//   getSendWMemora     list                                       0 rows, -1 none
//   skipWMemora, sendWMemora, resendWMemora                       t memora_id, t time    0 / -1
//   getSendRireki, getRecvRireki                                  t user_id, list       0 / -1
//   existRecvMemora    t memora_id, t to_id                       0 addressed to to_id, -1 not
//   existUID           t uid                                      0 recorded, -1 not
//   existUIDList       t id list, out t remaining                 0 / -1 (see CDataStore)
//   addUID             t uid                                      0 / -1
//   claimWMemora, claimMemora    t memora_id, t until             0 claimed, -1 not (see CDataStore)
//   claimUID           t uid, t until                             0 taken, -1 not
//   releaseUID         t uid                                      0 / -1
//   getFeLiCaIDFromMail, getFeLiCaIDFromName     t mail or name, out t user_id   0 found, -1 not
//   setMailError       t mail_kbn, memora_id, user_id, address, server, port, error_date, error_msg
//   setMailError2      t server, port, error_date, error_msg
//   setMailError3      t mail_kbn, user_id, address, server, port, error_date, error_msg
//   (the three setMailError requests answer 0 / -1)
//   addRecvLog         t recv_date, address, subject, reason, detail   0 written, -1 not

#include "store/DataStore.h"
#include "store/FieldMap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Runs request `name` (zero-terminated, compared byte for byte) on a CDataStore of its own at
// `location`, closed again before the answer. `args` holds one pointer per argument of the request,
// in the order above, each to an object the sender owns and keeps alive until the answer:
//   text      std::string (an out text is assigned)
//   list      RowList, filled by the request (release it with ReleaseRows after reading)
//   texts     std::vector<std::string>, read only
//   map       FieldMap, the settings of getDefault
//   flag      one byte, a bool or char; non-zero asks for a read notice
// Answers the operation's result; -1 when `name` is null, empty or not a request, or when `args`
// is null or one of the request's pointers is null (nothing is run then).
int RunStoreRequest(const StoreLocation& location, const char* name, void* const* args);
// The same at the default store location (start-up sets it).
int RunStoreRequest(const char* name, void* const* args);
// The same on an open connection of the caller's, which stays open.
int RunStoreRequest(CDataStore& store, const char* name, void* const* args);

// True for the requests an idle worker makes at every tick (the two notice queues' due rows): they
// only read, and their answer may wait a moment for the window thread to be awake anyway.
bool IsIdlePollRequest(const char* name);

// One connection kept for a window's requests, which run one at a time on one thread: the
// encrypted store's key is derived once instead of for every request. The connection is opened at
// the first request and dropped after a request whose open or statement failed, or when the store
// file was replaced since it was opened, so the next request opens anew. Other connections'
// committed changes are seen by the next statement; nothing read is kept between requests, except
// that an idle poll that found nothing is answered again without a statement while the store file
// shows no write since (its change time, size and identity) and no waiting row's time has come:
// the connection then takes no lock and reads nothing (two stats: the file and its write-ahead log).
class CKeptStoreConnection {
public:
    explicit CKeptStoreConnection(StoreLocation location);
    ~CKeptStoreConnection();
    CKeptStoreConnection(const CKeptStoreConnection&) = delete;
    CKeptStoreConnection& operator=(const CKeptStoreConnection&) = delete;

    // RunStoreRequest on the kept connection.
    int Run(const char* name, void* const* args);
    bool IsConnected() const { return m_store != nullptr; }

    // From now on requests run only while the connection's session is the mail owner
    // (CDataStore::takeMailOwner): on a session that is not - another board owns the mail, or the
    // connection was made again and its lock went with the old session - each request first tries
    // to take the lock and, without it, answers as failed (reads kStoreReadFailed, writes -1)
    // without running.
    void RunOnlyAsMailOwner() { m_ownerOnly = true; }
    // Takes the mail owner lock on the kept connection (opened first): true when it is held.
    bool TakeMailOwner();

private:
    // Which file the path names (device and inode); all zero when there is none.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    // What one look at the store file tells: which file it is, and its stamp, which every write to
    // it moves on. `settled`: the file was last changed long enough before the look that a later
    // write moves the stamp, and no write-ahead log holds changes the stamp does not show.
    struct FileLook {
        FileIdentity identity;
        std::int64_t size = 0;
        std::int64_t changedNs = 0;
        bool settled = false;
        bool operator==(const FileLook&) const = default;
    };
    FileLook LookAtFile() const;
    // The look and the time an idle poll saw when it last found nothing due.
    struct QuietPoll {
        FileLook look;
        std::string nextTime;  // the earliest waiting row's send time; empty: none waits
    };
    bool StillQuiet(const char* name, const FileLook& look) const;

    // The kept connection, opened anew when there is none or the file (as `look` saw it) was replaced.
    CDataStore& Connection(const FileLook& look);
    // Drops the connection after an operation that failed, so that the next one opens anew.
    void DropFailed();

    StoreLocation m_location;
    std::unique_ptr<CDataStore> m_store;
    FileIdentity m_openedFile;
    bool m_ownerOnly = false;
    std::map<std::string, QuietPoll, std::less<>> m_quiet;
};

// Frees the rows of a list that a request filled; the worker calls it after reading them, on its own
// thread. The list owns its rows, so this opens no connection.
void ReleaseRows(RowList& list);
