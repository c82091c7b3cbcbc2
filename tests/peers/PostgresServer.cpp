#include "peers/PostgresServer.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>

namespace peers {
namespace {

constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kSuperuser = "memora";
constexpr const char* kInitdbCache = MEMORA_POSTGRES_INITDB_CACHE;

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

} // namespace

CPostgresServer::CPostgresServer()
    : CServerPeer({"postgres", "memora-pg-", "", "postgres.out", {}}, true, {"localhost", "127.0.0.1"})
{
}

std::vector<std::string> CPostgresServer::AsServerAccount(std::vector<std::string> argv) const
{
    if (geteuid() != 0) {
        return argv;
    }
    const RunAccount account = ServerAccount();
    std::vector<std::string> wrapped = {kSetpriv, "--reuid=" + std::to_string(account.uid),
                                        "--regid=" + std::to_string(account.gid), "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

bool CPostgresServer::Prepare()
{
    if (!HandOver(Dir()) || chmod(Certificates().keyFile.c_str(), 0600) != 0) {
        return Fail("cannot hand the directory to the server account");
    }
    if (!HasInitdbCache() && !MakeInitdbCache()) {
        return false;
    }
    if (!RunProgram({"/bin/cp", "-a", kInitdbCache, DataDir()}, Dir() + "/initdb.log")) {
        return Fail("cannot copy the initialised cluster: " + ReadFile(Dir() + "/initdb.log"));
    }
    return true;
}

bool CPostgresServer::HasInitdbCache()
{
    struct stat status {};
    return ::stat((std::string(kInitdbCache) + "/PG_VERSION").c_str(), &status) == 0;
}

// initdb costs most of a start; each test program is a few processes, so the cluster it makes is
// kept in the build tree and copied. initdb runs in this server's own directory, since the server
// account may not reach into the build tree (a checkout under a private folder); the result is then
// copied into the cache under a name of its own and renamed into place, so that programs starting
// side by side never see half of one.
bool CPostgresServer::MakeInitdbCache()
{
    const std::string fresh = Dir() + "/initdb";
    const std::string initdb = std::string(kBinDir) + "/initdb";
    if (!RunProgram(AsServerAccount({initdb, "-D", fresh, "-U", kSuperuser, "-A", "trust", "-E", "UTF8",
                                     "--locale=C", "--no-sync", "--no-instructions"}),
                    Dir() + "/initdb.log")) {
        return Fail("initdb failed: " + ReadFile(Dir() + "/initdb.log"));
    }
    const std::string building = std::string(kInitdbCache) + "." + std::to_string(getpid());
    const std::string parent = building.substr(0, building.rfind('/'));
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
        return Fail("cannot create " + parent);
    }
    if (!RunProgram({"/bin/cp", "-a", fresh, building}, Dir() + "/initdb.log")) {
        RemoveTree(building);
        return Fail("cannot keep the initialised cluster: " + ReadFile(Dir() + "/initdb.log"));
    }
    RemoveTree(fresh);
    if (::rename(building.c_str(), kInitdbCache) != 0) {
        RemoveTree(building);  // another program was quicker; its cluster is the same
    }
    return HasInitdbCache() || Fail("no initialised cluster at " + std::string(kInitdbCache));
}

bool CPostgresServer::WriteConfig() const
{
    // Only the superuser goes without a password; every other role proves its password over TLS.
    const std::string hba = "local all " + std::string(kSuperuser) + " trust\n"
                            "host all " + kSuperuser + " 127.0.0.1/32 trust\n"
                            "hostssl all all 127.0.0.1/32 scram-sha-256\n";
    return WriteFile(DataDir() + "/pg_hba.conf", hba);
}

std::vector<std::string> CPostgresServer::Command() const
{
    const TestCertificates& certificates = Certificates();
    return AsServerAccount({std::string(kBinDir) + "/postgres", "-D", DataDir(), "-p", std::to_string(GetPort()),
                            "-k", Dir(), "-c", "listen_addresses=127.0.0.1", "-c", "ssl=on",
                            "-c", "ssl_cert_file=" + certificates.certFile, "-c", "ssl_key_file=" + certificates.keyFile,
                            "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
                            "-c", "max_connections=60"});
}

bool CPostgresServer::Answers() const
{
    return PQping(SocketConninfo("postgres").c_str()) == PQPING_OK;
}

bool CPostgresServer::Exec(const std::string& sql, const std::string& dbname)
{
    const std::unique_ptr<PGconn, ConnectionCloser> connection(PQconnectdb(SocketConninfo(dbname).c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        return Fail(PQerrorMessage(connection.get()));
    }
    PGresult* result = PQexec(connection.get(), sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) {
        Fail(PQresultErrorMessage(result));
    }
    PQclear(result);
    return ok;
}

std::string CPostgresServer::SocketConninfo(const std::string& dbname) const
{
    return "host=" + Dir() + " port=" + std::to_string(GetPort()) + " dbname=" + dbname + " user=" + kSuperuser +
           " sslmode=disable";
}

std::string CPostgresServer::TlsConninfoWithoutCa(const std::string& dbname, const std::string& user) const
{
    return "host=localhost hostaddr=127.0.0.1 port=" + std::to_string(GetPort()) + " dbname=" + dbname +
           " user=" + user;
}

std::string CPostgresServer::TlsConninfo(const std::string& dbname, const std::string& user) const
{
    return TlsConninfoWithoutCa(dbname, user) + " sslrootcert=" + GetCaFile();
}

} // namespace peers
