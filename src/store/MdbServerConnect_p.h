#pragma once
// The libpq parameters of every connection the store makes to its server (the store's own and the
// new-message listener's), after the checks of the server's connection text. Internal to the store
// library.

#include "store/MdbAccess.h"

#include <string>
#include <vector>

struct MdbServerParams {
    MdbOpenStatus status = MdbOpenStatus::Open;  // BadConnectText: refused, nothing to connect with
    std::string reason;
    // Zero-terminated lists for PQconnectdbParams and PQconnectStartParams (expand_dbname 1); they
    // point into the MdbServer they were made from, which must outlive them.
    std::vector<const char*> keywords;
    std::vector<const char*> values;
};

MdbServerParams MdbServerConnectParams(const MdbServer& server);
