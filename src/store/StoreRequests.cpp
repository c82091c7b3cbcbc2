// The request table: name, argument kinds, and the CDataStore operation each request runs.

#include "store/StoreRequests.h"

#include "runtime/DateTime.h"
#include "store/StoreFiles.h"

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The argument array of one request, read by the kinds of its signature.
class RequestArgs {
public:
    explicit RequestArgs(void* const* args) : m_args(args) {}

    // True when every pointer the signature names is there.
    bool Present(std::string_view signature) const
    {
        if (m_args == nullptr) {
            return false;
        }
        for (std::size_t i = 0; i < signature.size(); ++i) {
            if (m_args[i] == nullptr) {
                return false;
            }
        }
        return true;
    }

    std::string& T(std::size_t i) const { return *static_cast<std::string*>(m_args[i]); }
    RowList& L(std::size_t i) const { return *static_cast<RowList*>(m_args[i]); }
    const std::vector<std::string>& V(std::size_t i) const { return *static_cast<const std::vector<std::string>*>(m_args[i]); }
    FieldMap& M(std::size_t i) const { return *static_cast<FieldMap*>(m_args[i]); }
    bool F(std::size_t i) const { return *static_cast<const unsigned char*>(m_args[i]) != 0; }

private:
    void* const* m_args;
};

// A read's -1 means "nothing there"; a write's -1 already means "not written".
enum class Access { Write, Read };

struct Request {
    std::string_view name;
    // One letter per argument: t text, l list, v texts, m settings map, f flag.
    std::string_view signature;
    int (*run)(CDataStore& store, const RequestArgs& a);
    Access access = Access::Write;
};

const Request kRequests[] = {
    {"getUser", "ttt", [](CDataStore& s, const RequestArgs& a) { return s.getUser(a.T(0), a.T(1), a.T(2)); }, Access::Read},
    {"getUserList", "l", [](CDataStore& s, const RequestArgs& a) { return s.getUserList(a.L(0)); }, Access::Read},
    {"getDefault", "m", [](CDataStore& s, const RequestArgs& a) { return s.getDefault(a.M(0)); }, Access::Read},
    {"setDefault", "m", [](CDataStore& s, const RequestArgs& a) { return s.setDefault(a.M(0)); }},
    {"getSendMemora", "l", [](CDataStore& s, const RequestArgs& a) { return s.getSendMemora(a.L(0)); }, Access::Read},
    {"addMemora", "ttttf", [](CDataStore& s, const RequestArgs& a) { return s.addMemora(a.T(0), a.T(1), a.T(2), a.T(3), a.F(4)); }},
    {"addMemoraToAll", "tvttf", [](CDataStore& s, const RequestArgs& a) { return s.addMemoraToAll(a.T(0), a.V(1), a.T(2), a.T(3), a.F(4)); }},
    {"skipMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.skipMemora(a.T(0), a.T(1)); }},
    {"sendMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.sendMemora(a.T(0), a.T(1)); }},
    {"readMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.readMemora(a.T(0), a.T(1)); }},
    {"resendMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.resendMemora(a.T(0), a.T(1)); }},
    {"getSendWMemora", "l", [](CDataStore& s, const RequestArgs& a) { return s.getSendWMemora(a.L(0)); }, Access::Read},
    {"skipWMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.skipWMemora(a.T(0), a.T(1)); }},
    {"sendWMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.sendWMemora(a.T(0), a.T(1)); }},
    {"resendWMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.resendWMemora(a.T(0), a.T(1)); }},
    {"getSendRireki", "tl", [](CDataStore& s, const RequestArgs& a) { return s.getSendRireki(a.T(0), a.L(1)); }, Access::Read},
    {"getRecvRireki", "tl", [](CDataStore& s, const RequestArgs& a) { return s.getRecvRireki(a.T(0), a.L(1)); }, Access::Read},
    {"existRecvMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.existRecvMemora(a.T(0), a.T(1)); }, Access::Read},
    {"existUID", "t", [](CDataStore& s, const RequestArgs& a) { return s.existUID(a.T(0)); }, Access::Read},
    {"existUIDList", "tt", [](CDataStore& s, const RequestArgs& a) { return s.existUIDList(a.T(0), a.T(1)); }, Access::Read},
    {"addUID", "t", [](CDataStore& s, const RequestArgs& a) { return s.addUID(a.T(0)); }},
    {"claimWMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.claimWMemora(a.T(0), a.T(1)); }},
    {"claimMemora", "tt", [](CDataStore& s, const RequestArgs& a) { return s.claimMemora(a.T(0), a.T(1)); }},
    {"claimUID", "tt", [](CDataStore& s, const RequestArgs& a) { return s.claimUID(a.T(0), a.T(1)); }},
    {"releaseUID", "t", [](CDataStore& s, const RequestArgs& a) { return s.releaseUID(a.T(0)); }},
    {"getFeLiCaIDFromMail", "tt", [](CDataStore& s, const RequestArgs& a) { return s.getFeLiCaIDFromMail(a.T(0), a.T(1)); }, Access::Read},
    {"getFeLiCaIDFromName", "tt", [](CDataStore& s, const RequestArgs& a) { return s.getFeLiCaIDFromName(a.T(0), a.T(1)); }, Access::Read},
    {"setMailError", "tttttttt", [](CDataStore& s, const RequestArgs& a) { return s.setMailError(a.T(0), a.T(1), a.T(2), a.T(3), a.T(4), a.T(5), a.T(6), a.T(7)); }},
    {"setMailError2", "tttt", [](CDataStore& s, const RequestArgs& a) { return s.setMailError2(a.T(0), a.T(1), a.T(2), a.T(3)); }},
    {"setMailError3", "ttttttt", [](CDataStore& s, const RequestArgs& a) { return s.setMailError3(a.T(0), a.T(1), a.T(2), a.T(3), a.T(4), a.T(5), a.T(6)); }},
    {"addRecvLog", "ttttt", [](CDataStore& s, const RequestArgs& a) { return s.addRecvLog(a.T(0), a.T(1), a.T(2), a.T(3), a.T(4)); }},
};

// The request of that name whose argument pointers are all there; null otherwise.
const Request* FindRequest(const char* name, void* const* args)
{
    if (name == nullptr) {
        return nullptr;
    }
    const std::string_view wanted(name);
    for (const Request& request : kRequests) {
        if (request.name == wanted) {
            return RequestArgs(args).Present(request.signature) ? &request : nullptr;
        }
    }
    return nullptr;
}

int RunRequest(const Request& request, CDataStore& store, void* const* args)
{
    const int answer = request.run(store, RequestArgs(args));
    // A read that did not happen must not reach the worker as "nothing there": a phone command
    // would be taken as one from a stranger and recorded as done.
    return request.access == Access::Read && store.LastOperationFailed() ? kStoreReadFailed : answer;
}

}  // namespace

int RunStoreRequest(CDataStore& store, const char* name, void* const* args)
{
    const Request* request = FindRequest(name, args);
    return request ? RunRequest(*request, store, args) : -1;
}

int RunStoreRequest(const StoreLocation& location, const char* name, void* const* args)
{
    const Request* request = FindRequest(name, args);
    if (request == nullptr) {
        return -1;
    }
    CDataStore store(location);
    return RunRequest(*request, store, args);
}

int RunStoreRequest(const char* name, void* const* args)
{
    return RunStoreRequest(DefaultStoreLocation(), name, args);
}

namespace {

// The idle polls, each with the read that tells when a row of its queue falls due by the clock.
struct IdlePoll {
    std::string_view name;
    int (CDataStore::*nextTime)(std::string&);
};

const IdlePoll kIdlePolls[] = {
    {"getSendMemora", &CDataStore::nextSendMemoraTime},
    {"getSendWMemora", &CDataStore::nextSendWMemoraTime},
};

const IdlePoll* FindIdlePoll(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const std::string_view wanted(name);
    for (const IdlePoll& poll : kIdlePolls) {
        if (poll.name == wanted) {
            return &poll;
        }
    }
    return nullptr;
}

// File times advance in clock ticks (a few ms; whole seconds on some file systems): a write within
// the tick of the last one may leave the change time as it was, so a stamp proves nothing until
// the file has stood unchanged this long.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

bool IsIdlePollRequest(const char* name)
{
    return FindIdlePoll(name) != nullptr;
}

CKeptStoreConnection::CKeptStoreConnection(StoreLocation location) : m_location(std::move(location)) {}

CKeptStoreConnection::~CKeptStoreConnection() = default;

int CKeptStoreConnection::Run(const char* name, void* const* args)
{
    const Request* request = FindRequest(name, args);
    if (request == nullptr) {
        return -1;
    }
    const FileLook look = LookAtFile();
    const IdlePoll* idle = FindIdlePoll(name);
    if (idle != nullptr) {
        if (StillQuiet(name, look)) {
            CMdbAccess::releaseVector(RequestArgs(args).L(0));
            return -1;
        }
        m_quiet.erase(std::string(name));
    }
    CDataStore& store = Connection(look);
    if (m_ownerOnly && store.takeMailOwner() != 0) {
        DropFailed();
        return request->access == Access::Read ? kStoreReadFailed : -1;
    }
    const int answer = RunRequest(*request, store, args);
    if (idle != nullptr && answer == -1 && !store.LastOperationFailed() && look.settled) {
        std::string nextTime;
        (void)(store.*idle->nextTime)(nextTime);
        if (!store.LastOperationFailed()) {
            m_quiet[std::string(name)] = QuietPoll{look, nextTime};
        }
    }
    DropFailed();
    return answer;
}

bool CKeptStoreConnection::TakeMailOwner()
{
    const bool held = Connection(LookAtFile()).takeMailOwner() == 0;
    DropFailed();
    return held;
}

CDataStore& CKeptStoreConnection::Connection(const FileLook& look)
{
    // A file put in the store's place (a restored backup, a migration) is not the one the open
    // connection reads and writes: writes there would be lost with the old file.
    if (m_store && look.identity != m_openedFile) {
        m_store.reset();
    }
    if (!m_store) {
        m_openedFile = look.identity;
        m_store = std::make_unique<CDataStore>(m_location);
    }
    return *m_store;
}

void CKeptStoreConnection::DropFailed()
{
    if (m_store && m_store->LastOperationFailed()) {
        m_store.reset();
    }
}

bool CKeptStoreConnection::StillQuiet(const char* name, const FileLook& look) const
{
    const auto quiet = m_quiet.find(std::string_view(name));
    // A row falls due once the clock has passed its send time (the due reads compare "<").
    return quiet != m_quiet.end() && quiet->second.look == look &&
           (quiet->second.nextTime.empty() || StoreTimestampNow().GetText() <= quiet->second.nextTime);
}

CKeptStoreConnection::FileLook CKeptStoreConnection::LookAtFile() const
{
    const std::string path = JoinStorePath(m_location.dataDir, kStoreFileName);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    FileLook look{.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
                  .size = static_cast<std::int64_t>(status.st_size),
                  .changedNs = Nanoseconds(status.st_ctim)};
    // A store on a server has no file to look at; one in write-ahead-log mode writes the log.
    timespec now {};
    struct stat log {};
    look.settled = m_location.server.conninfo.empty() && clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                   Nanoseconds(now) - look.changedNs >= kSettleNs && stat((path + "-wal").c_str(), &log) != 0;
    return look;
}

void ReleaseRows(RowList& list)
{
    CMdbAccess::releaseVector(list);
}
