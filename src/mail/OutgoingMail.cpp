#include "mail/OutgoingMail.h"

#include "mail/MailWorker.h"
#include "protocols/HeaderWords.h"
#include "protocols/JapaneseCodes.h"
#include "protocols/MailSecurity.h"
#include "protocols/MimeMessage.h"
#include "protocols/SmtpClient.h"
#include "runtime/MailDate.h"
#include "runtime/PortNumber.h"

#include <string_view>
#include <utility>

namespace {

// The text after the first "@", or empty when there is none.
std::string DomainAfterFirstAt(const std::string& address)
{
    const auto at = address.find('@');
    return at == std::string::npos ? std::string() : address.substr(at + 1);
}

// "Name <address>" with the name as an encoded-word.
std::string MailboxHeader(const std::string& name, const std::string& address)
{
    return std::string(EncodeHeaderWord(CStr(name.c_str())).GetText()) + " <" + address + ">";
}

// SMTP's line limit is 998 octets without the CR LF; servers refuse or cut longer lines.
constexpr std::size_t kMaxWireLineBytes = 998;
constexpr std::string_view kJisToTwoByte = "\x1B$B";
constexpr std::string_view kJisToOneByte = "\x1B(B";
constexpr std::size_t kJisEscapeBytes = 3;

// The ISO-2022-JP escape sequence at the front of text, or an empty view.
std::string_view JisEscapeAt(std::string_view text)
{
    for (const std::string_view escape : {kJisToTwoByte, std::string_view("\x1B$@"), kJisToOneByte, std::string_view("\x1B(J")}) {
        if (text.starts_with(escape)) {
            return escape;
        }
    }
    return {};
}

// The body as SMTP carries it. Every line end becomes CR LF: a bare LF or CR (text typed on
// Linux, or a phone mail's body) is not a line end to SMTP, and "\n.\r\n" would let a lenient
// server see the end of the data early and take what follows as commands. Every line that begins
// with a dot gets one more, so that the server's removal of one dot per line gives the text back
// (a line of a single dot would otherwise end the message). A line longer than SMTP allows is
// folded: in two-byte mode the mode is closed before the break and opened again after it, so that
// every wire line stands on its own and the whole text arrives.
std::string WireBody(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + body.size() / 64);
    bool lineStart = true;
    bool twoByte = false;
    std::size_t lineBytes = 0;
    for (std::size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '\r' || c == '\n') {
            i += c == '\r' && i + 1 < body.size() && body[i + 1] == '\n' ? 2 : 1;
            out += "\r\n";
            lineStart = true;
            lineBytes = 0;
            continue;
        }
        const std::string_view escape = JisEscapeAt(std::string_view(body).substr(i));
        const bool twoByteAfter = escape.empty() ? twoByte : escape[1] == '$';
        const std::size_t unit = !escape.empty() ? escape.size() : (twoByte && i + 1 < body.size() ? 2 : 1);
        const std::size_t closing = twoByteAfter ? kJisEscapeBytes : 0;
        if (lineBytes + unit + closing > kMaxWireLineBytes && lineBytes > (twoByte ? kJisEscapeBytes : 0)) {
            if (twoByte)
                out += kJisToOneByte;
            out += "\r\n";
            lineBytes = 0;
            lineStart = true;
            if (twoByte) {
                out += kJisToTwoByte;
                lineBytes = kJisEscapeBytes;
                lineStart = false;
            }
        }
        if (lineStart && c == '.') {
            out += '.';
            ++lineBytes;
        }
        out.append(body, i, unit);
        lineBytes += unit;
        i += unit;
        twoByte = twoByteAfter;
        lineStart = false;
    }
    return out;
}

// Straight to the mail exchangers of the recipient's domain: one per preference, ascending, until
// one takes the message. -1 when the lookup finds none.
int DeliverDirect(CSmtpClient& client, const DeliveryOptions& options, const std::string& recipient, const std::string& text,
                  const CancelCheck& cancel, DeliveryReport& report)
{
    std::vector<MxRecord> records;
    if (LookupMx(DomainAfterFirstAt(recipient), options.lookup, records, cancel) != 0)
        return kSmtpConnectFailed;
    // Mail servers among themselves encrypt when they can and take any certificate.
    client.SetSecurity(MailSecurity::Opportunistic);
    int result = kSmtpConnectFailed;
    for (const std::string& exchanger : ChooseExchangers(records)) {
        client.Close(); // a fresh connection for every exchanger
        report.host = exchanger;
        report.port = options.exchangerPort;
        result = client.SendMail(exchanger.c_str(), options.exchangerPort, text.c_str());
        if (result == kSmtpOk)
            break;
    }
    return result;
}

} // namespace

std::string ComposeMessage(const FieldMap& fields, const std::string& date)
{
    CMimeMessage message;
    message.SetHeader("From", MailboxHeader(FieldValue(fields, "mail_user"), FieldValue(fields, "mail_address")).c_str());
    message.SetHeader("To", MailboxHeader(FieldValue(fields, "recv_name"), FieldValue(fields, "recv_mail")).c_str());
    message.SetHeader("Date", date.c_str());
    message.SetHeader("Subject", EncodeHeaderWord(CStr(FieldValue(fields, "title").c_str())).GetText());
    message.SetHeader("Content-Type", "text/plain; charset=\"ISO-2022-JP\"");
    message.SetHeader("Content-Transfer-Encoding", "7bit");
    const CStr jis = ToJis(CStr(FieldValue(fields, "body").c_str()));
    const std::string body = WireBody(std::string(jis.GetText(), static_cast<std::size_t>(jis.GetLength())));
    message.AppendBody(body.data(), static_cast<int>(body.size()));
    message.Serialize();
    return std::string(reinterpret_cast<const char*>(message.GetData()), static_cast<std::size_t>(message.GetLength()));
}

DeliveryContext MakeDeliveryContext(CMailWorker& worker, FieldMap settings)
{
    DeliveryContext context{std::move(settings), worker.GetDeliveryOptions(), [&worker] { return !worker.IsRunning(); }};
    context.popMechanism = TokenMechanism(FieldValue(context.settings, "mail_pop_auth"));
    context.smtpMechanism = TokenMechanism(FieldValue(context.settings, "mail_smtp_auth"));
    context.accessToken = MakeAccessTokenSource(worker.Store(), context.settings, context.cancel);
    return context;
}

int ComposeAndSend(const DeliveryContext& context, const FieldMap& mail, std::string* serverLine)
{
    // No settings (the window has gone, or the store cannot be read): no sender to send as.
    if (context.settings.empty())
        return kSmtpConnectFailed;
    FieldMap fields = context.settings;
    for (const auto& [key, value] : mail)
        fields[key] = value;
    return Deliver(context, FieldValue(fields, "recv_mail"), ComposeMessage(fields, MailDateNow().GetText()), serverLine);
}

int Deliver(const DeliveryContext& context, const std::string& recipient, const std::string& text, std::string* serverLine)
{
    DeliveryReport report = DeliverReporting(context, recipient, text);
    if (serverLine != nullptr)
        *serverLine = std::move(report.serverLine);
    return report.result;
}

DeliveryReport DeliverReporting(const DeliveryContext& context, const std::string& recipient, const std::string& text)
{
    const FieldMap& settings = context.settings;
    const std::string& sender = FieldValue(settings, "mail_address");
    const std::string& server = FieldValue(settings, "mail_smtp_ip");
    const std::string& port = FieldValue(settings, "mail_smtp_port");
    const std::string& account = FieldValue(settings, "mail_smtp_acount");
    const std::string& password = FieldValue(settings, "mail_smtp_password");
    const DeliveryOptions& options = context.options;

    CSmtpClient client(DomainAfterFirstAt(sender).c_str());
    client.SetSender(sender.c_str());
    client.AddRecipient(recipient.c_str());
    if (!account.empty() && !password.empty())
        client.SetAuth(account.c_str(), password.c_str());
    if (!options.trustLocation.empty())
        client.SetTrustLocation(options.trustLocation.c_str());
    client.SetCancelCheck(context.cancel);
    client.SetResolver(options.lookup);
    client.SetTimeLimits(options.timeLimits);

    DeliveryReport report;
    if (!server.empty() && !port.empty() && context.smtpMechanism) {
        std::string token;
        std::string reason;
        if (!context.accessToken || context.accessToken(token, reason) != TokenResult::Ok) {
            report.result = kSmtpTokenUnavailable;
            report.serverLine = std::move(reason);
            return report;
        }
        client.SetBearer({account, std::move(token), *context.smtpMechanism});
    }
    if (!server.empty() && !port.empty()) {
        client.SetSecurity(MailSecurityFromText(FieldValue(settings, "mail_smtp_security").c_str()));
        report.host = server;
        report.port = ParsePortNumber(port);
        report.result = client.SendMail(server.c_str(), report.port, text.c_str());
    } else {
        report.direct = true;
        report.result = DeliverDirect(client, options, recipient, text, context.cancel, report);
    }
    if (report.result == kSmtpTokenRejected)
        report.serverLine = client.GetTokenFailure();
    else if (report.result != kSmtpOk)
        report.serverLine = client.GetLastReplyLine();
    report.acceptedLine = client.GetAcceptedLine();
    report.failure = client.GetLastFailure();
    report.startTlsMissing = client.StartTlsMissing();
    report.offeredMechanisms = client.GetOfferedMechanisms().GetText();
    report.authMechanism = client.GetAuthMechanism();
    return report;
}

std::string MailErrorText(int result, const std::string& serverLine)
{
    std::string text = ResultMessage(result);
    if (!serverLine.empty())
        text += " (" + serverLine + ")";
    return text;
}
