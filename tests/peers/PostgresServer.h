#pragma once
// A private PostgreSQL 15 cluster for the tests: a copy of a cluster initdb made once per build tree
// (as the server account when the tests run as root, since PostgreSQL refuses root) in a temporary
// directory, the server on a Unix socket
// in that directory and on a free loopback port with TLS (a certificate of a test CA for
// "localhost" and 127.0.0.1), stopped and removed afterwards. Durability is switched off: the
// tests never outlive the cluster.
//
//     peers::CPostgresServer server;
//     ASSERT_TRUE(server.Start()) << server.GetError();
//     ASSERT_TRUE(server.Exec("CREATE DATABASE board"));
//     CMdbAccess db(MdbServer{server.SocketConninfo("board")});
//
// The superuser "memora" logs in without a password over the socket and over TCP; other roles
// (made with Exec) log in over TLS only, with their password (scram-sha-256).

#include "peers/ServerPeer.h"

#include <string>

namespace peers {

class CPostgresServer : public CServerPeer {
public:
    CPostgresServer();

    // Runs one SQL command as the superuser on database `dbname`; false (with the server's
    // message in GetError) when it failed.
    [[nodiscard]] bool Exec(const std::string& sql, const std::string& dbname = "postgres");
    // libpq connection text for the superuser over the Unix socket.
    std::string SocketConninfo(const std::string& dbname) const;
    // libpq connection text over TCP with TLS, server name "localhost" checked against the test
    // CA (sslmode=verify-full unless the caller's extra text says otherwise).
    std::string TlsConninfo(const std::string& dbname, const std::string& user) const;
    std::string TlsConninfoWithoutCa(const std::string& dbname, const std::string& user) const;
    using CServerPeer::GetCaFile;

private:
    bool Prepare() override;
    bool WriteConfig() const override;
    std::vector<std::string> Command() const override;
    bool Answers() const override;

    static bool HasInitdbCache();
    bool MakeInitdbCache();
    // argv run as the server account (through setpriv when the tests run as root).
    std::vector<std::string> AsServerAccount(std::vector<std::string> argv) const;
    std::string DataDir() const { return Dir() + "/data"; }
};

} // namespace peers
