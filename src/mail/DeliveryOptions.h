#pragma once
// How a worker's mail finds its way beyond the settings. The defaults are those of a real
// installation; tests point them at their own servers.

#include "mail/MxLookup.h"
#include "runtime/TcpSocket.h"

#include <chrono>
#include <string>

struct DeliveryOptions {
    MxLookupConfig lookup;         // direct delivery: where the MX records are asked for
    int exchangerPort = 25;        // direct delivery: SMTP port of the mail exchangers
    std::string trustLocation;     // CA file trusted besides the system's store; empty for none
    SocketTimeLimits timeLimits;   // of every SMTP and POP3 session
    // How long a notice or mailbox mail a worker claimed before acting stays its own: another
    // board takes it up only after that, when this one ended without recording it. Longer than
    // any one mail's sessions (each at most kSessionTimeLimitMs, and a notice may try several
    // exchangers).
    std::chrono::seconds claimLease{1800};
};
