/*
 * Checks a server's connection text and passfile and turns them into the two parallel lists libpq
 * connects with. Refusals come first and leave the lists empty, with status and reason telling
 * why; only then are the settings laid out, in an order that decides which one wins.
 */
#include "store/MdbServerConnect_p.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstring>

namespace {

bool HasPasswordKeyword(const std::string& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (options == nullptr) {
        return true;  // unparsable: refused like one that carries a password
    }
    bool found = false;
    // The parsed array lists all keywords libpq knows, with a null value for those the text does
    // not set, so the value must be looked at too.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            found = true;
        }
    }
    PQconninfoFree(options);
    return found;
}

// Only a regular file with no permission bits for group or others passes: mode 0600 does, 0640
// does not. A missing file fails in stat.
bool IsPrivateFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

MdbServerParams MdbServerConnectParams(const MdbServer& server)
{
    MdbServerParams params;
    if (server.conninfo.empty() || HasPasswordKeyword(server.conninfo)) {
        params.status = MdbOpenStatus::BadConnectText;
        params.reason = "connection text refused";
        return params;
    }
    if (!server.passfile.empty() && !IsPrivateFile(server.passfile)) {
        params.status = MdbOpenStatus::BadConnectText;
        params.reason = "passfile missing or readable by others";
        return params;
    }
    // Defaults first, the installation's text over them, the passfile and encoding always ours.
    params.keywords = {"connect_timeout", "tcp_user_timeout", "sslmode", "dbname", "client_encoding"};
    // Entry by entry these match the keywords above. The connection text stands fourth, so it can
    // replace the first three values, but not client_encoding or the passfile, which follow it.
    params.values = {"5", "10000", "verify-full", server.conninfo.c_str(), "UTF8"};
    if (!server.passfile.empty()) {
        params.keywords.push_back("passfile");
        params.values.push_back(server.passfile.c_str());
    }
    params.keywords.push_back(nullptr);
    params.values.push_back(nullptr);
    return params;
}
