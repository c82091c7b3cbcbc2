#pragma once
// Opening the board's POP3 mailbox with the settings of a pass: account, protection, trust, the
// worker's cancel check and resolver. The poll and the administrator's test login open it alike.

#include "protocols/Pop3Client.h"

struct DeliveryContext;

// Open with "mail_pop_ip", "mail_pop_port", "mail_pop_acount", "mail_pop_password" and
// "mail_pop_security"; when the server refuses APOP, once more with USER and PASS.
[[nodiscard]] Pop3Result OpenMailbox(CPop3Client& client, const DeliveryContext& context);
