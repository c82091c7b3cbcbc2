#pragma once
// Every mail the system sends goes through ComposeAndSend: a plain-text ISO-2022-JP message built
// from the mail's fields and the sender settings, delivered through the configured SMTP server or
// straight to a mail exchanger of the recipient's domain. Both run on the calling worker's thread.

#include "mail/DeliveryOptions.h"
#include "mail/MailTokens.h"
#include "runtime/TcpSocket.h"
#include "store/FieldMap.h"

#include <string>

class CMailWorker;

// What every mail of one worker pass needs on its way: the settings, read once at the start of the
// pass, the worker's delivery options, and the check that tells a stopping worker's mail to give up
// (it then stays due for a later pass).
struct DeliveryContext {
    FieldMap settings;
    DeliveryOptions options;
    CancelCheck cancel;
    // The logins the settings choose: a token mechanism, or nothing for the password; and where
    // the access token comes from when either protocol uses one.
    std::optional<BearerMechanism> popMechanism{};
    std::optional<BearerMechanism> smtpMechanism{};
    AccessTokenSource accessToken{};
};

// The context of a pass of `worker` with the settings it has read.
DeliveryContext MakeDeliveryContext(CMailWorker& worker, FieldMap settings);

// Builds one message from the mail fields ("recv_name", "recv_mail", "body", "title"; Shift_JIS)
// and the context's settings, and delivers it. Returns the SmtpResult of Deliver: 0 sent, negative
// on failure; serverLine (when given) as Deliver sets it.
[[nodiscard]] int ComposeAndSend(const DeliveryContext& context, const FieldMap& mail, std::string* serverLine = nullptr);

// Serializes the message of ComposeAndSend for the merged settings and mail fields, with the given
// Date text; the raw bytes that go after DATA (before the SMTP client's own dot handling).
std::string ComposeMessage(const FieldMap& fields, const std::string& date);

// Delivers the message text from "mail_address" of the context's settings to the recipient:
// through "mail_smtp_ip" and "mail_smtp_port" when both are set (with "mail_smtp_security"),
// otherwise directly to the recipient domain's mail exchangers, one per preference in ascending
// order, with opportunistic STARTTLS. A configured server is logged in to with the context's access
// token when the settings choose a token login (-23 when there is no token; serverLine then says
// why). Returns the SmtpResult of the last attempt; -1 when no
// exchanger could be found or tried. On a failure serverLine (when given) receives the server's last
// reply line (CSmtpClient::GetLastReplyLine), empty when the server said nothing.
[[nodiscard]] int Deliver(const DeliveryContext& context, const std::string& recipient, const std::string& text,
                          std::string* serverLine = nullptr);

// One delivery as a diagnosis sees it: the result, and which server answered what.
struct DeliveryReport {
    int result = -1;             // the SmtpResult, as Deliver answers it
    std::string serverLine;      // on failure: the server's last reply line ("" when it said nothing)
    std::string acceptedLine;    // on success: the line with which the server took the message
    std::string host;            // the server of the last attempt; "" when none was tried
    int port = 0;
    bool direct = false;         // to the recipient domain's mail exchangers (no SMTP server set)
    SocketFailure failure = SocketFailure::None;  // why the connection failed, when it did
    bool startTlsMissing = false;                 // CSmtpClient::StartTlsMissing
    std::string offeredMechanisms;                // CSmtpClient::GetOfferedMechanisms
    std::string authMechanism;                    // CSmtpClient::GetAuthMechanism
};

// Deliver, answering the whole report.
DeliveryReport DeliverReporting(const DeliveryContext& context, const std::string& recipient, const std::string& text);

// The text of a mail error row: the fixed Japanese text of the result first, then the server's
// line in brackets, so an administrator can tell "550 no such user" from "452 mailbox full".
std::string MailErrorText(int result, const std::string& serverLine);
