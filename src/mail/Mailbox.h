#pragma once
// Opening the board's POP3 mailbox with the settings of a pass: protection, trust, the worker's
// cancel check and resolver. The poll and the administrator's test login open it alike; each gives
// the client its login first (the poll a password or a token, the test login the typed password).

#include "protocols/Pop3Client.h"

struct DeliveryContext;

// Open with "mail_pop_ip", "mail_pop_port" and "mail_pop_security" and the login the client was
// given; when the server refuses APOP, once more with USER and PASS.
[[nodiscard]] Pop3Result OpenMailbox(CPop3Client& client, const DeliveryContext& context);
