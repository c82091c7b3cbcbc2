#pragma once
// How a worker's mail finds its way beyond the settings. The defaults are those of a real
// installation; tests point them at their own servers.

#include "mail/MxLookup.h"
#include "runtime/TcpSocket.h"

#include <string>

struct DeliveryOptions {
    MxLookupConfig lookup;         // direct delivery: where the MX records are asked for
    int exchangerPort = 25;        // direct delivery: SMTP port of the mail exchangers
    std::string trustLocation;     // CA file trusted besides the system's store; empty for none
    SocketTimeLimits timeLimits;   // of every SMTP and POP3 session
};
