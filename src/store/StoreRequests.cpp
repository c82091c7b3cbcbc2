// The request table: name, argument kinds, and the CDataStore operation each request runs.

#include "store/StoreRequests.h"

#include "store/StoreFiles.h"

#include <sys/stat.h>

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

bool IsIdlePollRequest(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    const std::string_view request(name);
    return request == "getSendMemora" || request == "getSendWMemora";
}

CKeptStoreConnection::CKeptStoreConnection(StoreLocation location) : m_location(std::move(location)) {}

CKeptStoreConnection::~CKeptStoreConnection() = default;

int CKeptStoreConnection::Run(const char* name, void* const* args)
{
    const Request* request = FindRequest(name, args);
    if (request == nullptr) {
        return -1;
    }
    CDataStore& store = Connection();
    if (m_ownerOnly && store.takeMailOwner() != 0) {
        DropFailed();
        return request->access == Access::Read ? kStoreReadFailed : -1;
    }
    const int answer = RunRequest(*request, store, args);
    DropFailed();
    return answer;
}

bool CKeptStoreConnection::TakeMailOwner()
{
    const bool held = Connection().takeMailOwner() == 0;
    DropFailed();
    return held;
}

CDataStore& CKeptStoreConnection::Connection()
{
    // A file put in the store's place (a restored backup, a migration) is not the one the open
    // connection reads and writes: writes there would be lost with the old file.
    if (m_store && IdentityOfFile() != m_openedFile) {
        m_store.reset();
    }
    if (!m_store) {
        m_openedFile = IdentityOfFile();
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

CKeptStoreConnection::FileIdentity CKeptStoreConnection::IdentityOfFile() const
{
    struct stat status {};
    if (stat(JoinStorePath(m_location.dataDir, kStoreFileName).c_str(), &status) != 0) {
        return {};
    }
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

void ReleaseRows(RowList& list)
{
    CMdbAccess::releaseVector(list);
}
