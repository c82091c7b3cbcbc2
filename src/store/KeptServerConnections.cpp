#include "store/KeptServerConnections_p.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

// The screens run one unit at a time on their thread; a second one covers a short overlap (a
// unit started within another, a tool's thread) without letting connections pile up.
constexpr std::size_t kKeptConnections = 2;

struct KeptConnection {
    MdbServer server;
    std::unique_ptr<CMdbAccess> db;
};

struct Kept {
    std::mutex lock;
    std::vector<KeptConnection> connections;
};

Kept& TheKept()
{
    static Kept kept;
    return kept;
}

bool SameServer(const MdbServer& a, const MdbServer& b) { return a.conninfo == b.conninfo && a.passfile == b.passfile; }

}  // namespace

std::unique_ptr<CMdbAccess> TakeServerConnection(const MdbServer& server)
{
    std::unique_ptr<CMdbAccess> db;
    {
        Kept& kept = TheKept();
        const std::lock_guard<std::mutex> guard(kept.lock);
        for (auto it = kept.connections.begin(); it != kept.connections.end(); ++it) {
            if (SameServer(it->server, server)) {
                db = std::move(it->db);
                kept.connections.erase(it);
                break;
            }
        }
    }
    if (!db) {
        return std::make_unique<CMdbAccess>(server);
    }
    db->CheckIdleConnection();
    return db;
}

void KeepServerConnection(const MdbServer& server, std::unique_ptr<CMdbAccess> db)
{
    if (!db || !db->IsOpen()) {
        return;
    }
    db->Rollback();
    std::unique_ptr<CMdbAccess> dropped;  // closed outside the lock
    Kept& kept = TheKept();
    const std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.connections.size() >= kKeptConnections) {
        dropped = std::move(kept.connections.front().db);
        kept.connections.erase(kept.connections.begin());
    }
    kept.connections.push_back({server, std::move(db)});
}
