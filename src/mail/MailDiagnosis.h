#pragma once
// The administrator's test send and test login: one session each, with the settings as the
// settings screen holds them (saved or not), run on the caller's thread (a worker of the screen,
// never its window thread). The outcome is one Japanese text that names the step that failed and
// quotes the server's own reply line, or says what went through. The texts are UTF-8: they are
// only ever shown on a screen, never stored or mailed.

#include "mail/DeliveryOptions.h"
#include "runtime/DnsResolver.h"
#include "store/FieldMap.h"

#include <string>

struct MailCheck {
    bool ok = false;
    std::string text;  // UTF-8
};

// The time limits of a test: an administrator waits at the screen, so shorter than a worker's.
inline constexpr int kCheckConnectMs = 15'000;
inline constexpr int kCheckWaitMs = 30'000;
inline constexpr int kCheckSessionMs = 60'000;

// Sends one short test mail from "mail_address" to the same address, the administrator's own, the
// way notices go (through "mail_smtp_ip" and "mail_smtp_port", or to the domain's mail exchangers
// when either is empty). settings are Shift_JIS, keyed as the store keys them.
MailCheck TestSend(const FieldMap& settings, const DeliveryOptions& options, const CancelCheck& cancel);

// Connects to the POP3 mailbox of the settings, protects the connection as they say, logs in and
// reports the number of mails, whether UIDL is offered, and the TLS protocol and certificate
// subject; then quits. Nothing in the mailbox changes.
MailCheck TestReceive(const FieldMap& settings, const DeliveryOptions& options, const CancelCheck& cancel);
