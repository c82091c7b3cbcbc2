#pragma once
// Every mail the system sends goes through ComposeAndSend: a plain-text ISO-2022-JP message built
// from the mail's fields and the sender settings, delivered through the configured SMTP server or
// straight to a mail exchanger of the recipient's domain. Both run on the calling worker's thread.

#include "mail/MailWorker.h"
#include "store/FieldMap.h"

#include <string>

// Builds one message from the mail fields ("recv_name", "recv_mail", "body", "title"; Shift_JIS)
// and the settings read through the worker's window, and delivers it. Returns the SmtpResult of
// Deliver: 0 sent, negative on failure.
[[nodiscard]] int ComposeAndSend(CMailWorker& worker, const FieldMap& mail);

// Serializes the message of ComposeAndSend for the merged settings and mail fields, with the given
// Date text; the raw bytes that go after DATA (before the SMTP client's own dot handling).
std::string ComposeMessage(const FieldMap& fields, const std::string& date);

// Delivers the message text to "recv_mail" of the settings: through "mail_smtp_ip" and
// "mail_smtp_port" when both are set (with "mail_smtp_security"), otherwise directly to the
// domain's mail exchangers, one per preference in ascending order, with opportunistic STARTTLS.
// Returns the SmtpResult of the last attempt; -1 when no exchanger could be found or tried.
[[nodiscard]] int Deliver(CMailWorker& worker, const FieldMap& settings, const std::string& text);
