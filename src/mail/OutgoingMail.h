#pragma once
// Every mail the system sends goes through ComposeAndSend: a plain-text ISO-2022-JP message built
// from the mail's fields and the sender settings, delivered through the configured SMTP server or
// straight to a mail exchanger of the recipient's domain. Both run on the calling worker's thread.

#include "mail/MailWorker.h"
#include "store/FieldMap.h"

#include <string>

// Builds one message from the mail fields ("recv_name", "recv_mail", "body", "title"; Shift_JIS)
// and the settings read through the worker's window, and delivers it. Returns the SmtpResult of
// Deliver: 0 sent, negative on failure; serverLine (when given) as Deliver sets it.
[[nodiscard]] int ComposeAndSend(CMailWorker& worker, const FieldMap& mail, std::string* serverLine = nullptr);

// Serializes the message of ComposeAndSend for the merged settings and mail fields, with the given
// Date text; the raw bytes that go after DATA (before the SMTP client's own dot handling).
std::string ComposeMessage(const FieldMap& fields, const std::string& date);

// Delivers the message text to "recv_mail" of the settings: through "mail_smtp_ip" and
// "mail_smtp_port" when both are set (with "mail_smtp_security"), otherwise directly to the
// domain's mail exchangers, one per preference in ascending order, with opportunistic STARTTLS.
// Returns the SmtpResult of the last attempt; -1 when no exchanger could be found or tried. On a
// failure serverLine (when given) receives the server's last reply line (CSmtpClient::
// GetLastReplyLine), empty when the server said nothing.
[[nodiscard]] int Deliver(CMailWorker& worker, const FieldMap& settings, const std::string& text,
                          std::string* serverLine = nullptr);

// The text of a mail error row: the fixed Japanese text of the result first, then the server's
// line in brackets, so an administrator can tell "550 no such user" from "452 mailbox full".
std::string MailErrorText(int result, const std::string& serverLine);
