#pragma once
// Connections to a store server that the units of work at the default location hand on to one
// another: a screen's request then costs its statements, not a new connection (with its login and
// session set-up) each time. Each connection is used by one unit at a time; a unit takes one and
// gives it back when it ends. Internal to the store library.

#include "store/MdbAccess.h"

#include <memory>

// A kept connection to `server`, checked for an end the server sent while it lay idle, or a new one.
std::unique_ptr<CMdbAccess> TakeServerConnection(const MdbServer& server);
// Keeps an open connection for the next unit (an open unit rolled back first); a few at most.
void KeepServerConnection(const MdbServer& server, std::unique_ptr<CMdbAccess> db);
