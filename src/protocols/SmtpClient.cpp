// CSmtpClient: each step of the exchange is one short method that sends a command, reads the
// reply and tests its first characters. Reply tests compare "250" (three characters) after EHLO,
// HELO and MAIL FROM, so that multi-line "250-" replies pass, and four characters with the space
// everywhere else; after authentication they test the reply's final line, since a relaying server
// (a submission service) passes on its upstream's multi-line replies.

#include "protocols/SmtpClient.h"

#include "protocols/Base64.h"
#include "protocols/Digest.h"
#include "protocols/MailTexts.h"
#include "runtime/AsciiText.h"
#include "runtime/ByteBuffer.h"
#include "runtime/ByteString.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Replies are read in pieces of this size, as they come.
constexpr int kReceivePieceBytes = 1024;

bool StartsWith(const char* text, const char* prefix)
{
    return StrCompareN(text, prefix, std::strlen(prefix)) == 0;
}

bool HasLineBreak(const char* text)
{
    return std::strpbrk(text, "\r\n") != nullptr;
}

// "<" through the next ">" (or the end) when the address holds a "<", else "<" address ">".
CStr PathOf(const char* address)
{
    const char* open = StrFindChar(address, '<');
    if (open == nullptr) {
        return CStr("<") + address + ">";
    }
    const char* close = StrFindChar(open, '>');
    return close != nullptr ? CStr(open, static_cast<int>(close - open + 1)) : CStr(open);
}

CStr Base64Of(const void* bytes, int length)
{
    std::vector<char> out(static_cast<size_t>(Base64EncodedSize(length)), '\0');
    Base64Encode(out.data(), bytes, length);
    return CStr(out.data());
}

CStr Base64Of(const char* text)
{
    return Base64Of(text, StrLength(text));
}

// The Base64 text after the reply code ("334 "), decoded and cut at its first NUL.
CStr ChallengeOf(const char* reply)
{
    const char* encoded = StrLength(reply) > 4 ? reply + 4 : "";
    std::vector<char> out(std::strlen(encoded) + 1, '\0');
    Base64Decode(out.data(), encoded, 0);
    return CStr(out.data());
}

// The text after the first "250-AUTH ", else after the first "250 AUTH ", up to its CR LF.
CStr MechanismsOf(const CStr& reply)
{
    int at = reply.FindBytes("250-AUTH ");
    if (at < 0) {
        at = reply.FindBytes("250 AUTH ");
    }
    if (at < 0) {
        return CStr();
    }
    CStr list = reply.MidBytes(at + 9);
    const int end = list.FindBytes("\r\n");
    return end >= 0 ? list.LeftBytes(end) : list;
}

// True when a line of an EHLO reply names the extension keyword (keywords are case-insensitive).
bool OffersExtension(const char* reply, const char* keyword)
{
    const size_t length = std::strlen(keyword);
    for (const char* line = reply; *line != '\0';) {
        const char* end = std::strstr(line, "\r\n");
        const size_t size = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        if (size >= 4 + length && StartsWithAsciiNoCase(std::string_view(line + 4, size - 4), keyword) &&
            (size == 4 + length || line[4 + length] == ' ')) {
            return true;
        }
        if (end == nullptr) {
            break;
        }
        line = end + 2;
    }
    return false;
}

// The last line of a complete reply: the one whose fourth character is the space.
const char* FinalLineOf(const CStr& reply)
{
    const char* text = reply.GetText();
    const char* line = text;
    for (const char* end = std::strstr(text, "\r\n"); end != nullptr && end[2] != '\0'; end = std::strstr(end + 2, "\r\n")) {
        line = end + 2;
    }
    return line;
}

enum class ReplyState { Open, Complete, Malformed };

// Looks at the complete lines from lineStart on: continuation lines ("xyz-") are passed over and
// lineStart moves behind them; the first other line ends the reply when its fourth character is a
// space, and can never end it otherwise.
ReplyState ScanReply(const CByteBuffer& data, int& lineStart)
{
    const char* bytes = reinterpret_cast<const char*>(data.GetData());
    const int length = data.GetLength();
    for (;;) {
        int end = lineStart;
        while (end + 1 < length && !(bytes[end] == '\r' && bytes[end + 1] == '\n')) {
            ++end;
        }
        if (end + 1 >= length) {
            return ReplyState::Open;
        }
        const bool longEnough = end - lineStart >= 4;
        if (longEnough && bytes[lineStart + 3] == '-') {
            lineStart = end + 2;
            continue;
        }
        return longEnough && bytes[lineStart + 3] == ' ' ? ReplyState::Complete : ReplyState::Malformed;
    }
}

bool EndsWithCrLf(const CByteBuffer& data)
{
    const int length = data.GetLength();
    const unsigned char* bytes = data.GetData();
    return length >= 2 && bytes[length - 2] == '\r' && bytes[length - 1] == '\n';
}

} // namespace

CSmtpClient::CSmtpClient(const char* ehloName) : m_ehloName(ehloName)
{
}

void CSmtpClient::SetSender(const char* address)
{
    m_sender = PathOf(address);
}

void CSmtpClient::AddRecipient(const char* address)
{
    m_recipients.Add(PathOf(address));
}

void CSmtpClient::SetAuth(const char* account, const char* password)
{
    m_account = account;
    m_password = password;
}

SmtpResult CSmtpClient::SendMail(const char* host, int port, const char* messageText)
{
    m_serverReply.Empty();
    m_mechanisms.Empty();
    m_authMechanism = "";
    m_startTlsMissing = false;
    m_acceptedLine.clear();
    // A line break in a path would end the command early and let the rest act as a command.
    if (HasLineBreak(m_sender)) {
        return kSmtpSenderRefused;
    }
    for (int i = 0; i < m_recipients.GetCount(); ++i) {
        if (HasLineBreak(*m_recipients.GetAt(i))) {
            return kSmtpRecipientRefused;
        }
    }
    if (m_security == MailSecurity::Unknown) {
        return kSmtpTlsFailed;
    }

    m_host = host;
    m_port = port;
    BeginSession();
    if (Connect(host, port) != 0) {
        return kSmtpConnectFailed;
    }
    if (m_security == MailSecurity::Tls && StartTls(host, TlsVerify::Peer) != 0) {
        return kSmtpTlsFailed;
    }

    CStr reply;
    if (ReadReply(reply) != 0) {
        return kSmtpNoReply;
    }
    if (!StartsWith(reply, "220 ")) {
        return kSmtpBadGreeting;
    }
    if (Hello(reply) != kSmtpOk) {
        return kSmtpHelloRefused;
    }
    if (const SmtpResult upgraded = UpgradeToTls(reply); upgraded != kSmtpOk) {
        return upgraded;
    }
    if (const SmtpResult authenticated = Authenticate(MechanismsOf(reply)); authenticated != kSmtpOk) {
        return authenticated;
    }

    if (const SmtpResult from = Exchange(CStr("MAIL FROM:") + m_sender + "\r\n", "250", kSmtpSenderRefused);
        from != kSmtpOk) {
        return from;
    }
    for (int i = 0; i < m_recipients.GetCount(); ++i) {
        const CStr command = CStr("RCPT TO:") + *m_recipients.GetAt(i) + "\r\n";
        if (const SmtpResult to = Exchange(command, "250 ", kSmtpRecipientRefused); to != kSmtpOk) {
            return to;
        }
    }
    if (const SmtpResult data = Exchange("DATA\r\n", "354 ", kSmtpDataRefused); data != kSmtpOk) {
        return data;
    }
    if (const SmtpResult message = Exchange(CStr(messageText) + "\r\n.\r\n", "250 ", kSmtpMessageRefused);
        message != kSmtpOk) {
        return message;
    }
    m_acceptedLine = GetLastReplyLine();
    return Exchange("QUIT\r\n", "221 ", kSmtpQuitRefused);
}

// EHLO, and HELO on the same connection when EHLO fails or is refused. reply receives the last
// reply, from which the extensions are read.
SmtpResult CSmtpClient::Hello(CStr& reply)
{
    if (SendCommand(CStr("EHLO ") + m_ehloName + "\r\n", reply) == 0 && StartsWith(reply, "250")) {
        return kSmtpOk;
    }
    if (SendCommand(CStr("HELO ") + m_ehloName + "\r\n", reply) == 0 && StartsWith(reply, "250")) {
        return kSmtpOk;
    }
    return kSmtpHelloRefused;
}

// STARTTLS after the first EHLO when the mode asks for it, then EHLO again: the extensions
// (AUTH among them) of the protected session replace those of the clear one in reply.
SmtpResult CSmtpClient::UpgradeToTls(CStr& reply)
{
    if (m_security != MailSecurity::StartTls && m_security != MailSecurity::Opportunistic) {
        return kSmtpOk;
    }
    const bool required = m_security == MailSecurity::StartTls;
    if (!OffersExtension(reply, "STARTTLS")) {
        m_startTlsMissing = required;
        return required ? kSmtpTlsFailed : kSmtpOk;
    }
    CStr answer;
    if (SendCommand("STARTTLS\r\n", answer) != 0) {
        return kSmtpTlsFailed;
    }
    if (!StartsWith(answer, "220 ")) {
        // The server declined: the session is unchanged, so an opportunistic client goes on.
        m_startTlsMissing = required;
        return required ? kSmtpTlsFailed : kSmtpOk;
    }
    if (StartTls(m_host, required ? TlsVerify::Peer : TlsVerify::None) != 0) {
        return kSmtpTlsFailed;
    }
    return Hello(reply);
}

SmtpResult CSmtpClient::Authenticate(const CStr& mechanisms)
{
    m_mechanisms = mechanisms;
    if (m_bearer) {
        return AuthBearer(mechanisms);
    }
    if (mechanisms.IsEmpty() || m_account.IsEmpty() || m_password.IsEmpty()) {
        return kSmtpOk;
    }
    if (mechanisms.FindBytes("CRAM-MD5") >= 0) {
        m_authMechanism = "CRAM-MD5";
        return AuthCramMd5();
    }
    if (mechanisms.FindBytes("LOGIN") >= 0) {
        m_authMechanism = "LOGIN";
        return AuthLogin();
    }
    if (mechanisms.FindBytes("PLAIN") >= 0) {
        m_authMechanism = "PLAIN";
        return AuthPlain();
    }
    return kSmtpOk;
}

SmtpResult CSmtpClient::AuthCramMd5()
{
    if (Step("AUTH CRAM-MD5\r\n", "334 ", kSmtpCramRefused) != kSmtpOk) {
        return kSmtpCramRefused;
    }
    unsigned char digest[kMd5DigestSize] = {};
    char hex[kDigestHexSize] = {};
    HmacMd5String(ChallengeOf(m_lastReply), m_password, digest);
    DigestToHex(digest, hex);
    return Step(Base64Of(m_account + " " + hex) + "\r\n", "235 ", kSmtpCramRejected);
}

// Servers word the two challenges differently ("Username:", "User Name", or nothing at all), so
// any 334 challenge is taken as asking for the user name, and the next one for the password.
SmtpResult CSmtpClient::AuthLogin()
{
    if (Step("AUTH LOGIN\r\n", "334", kSmtpLoginRefused) != kSmtpOk) {
        return kSmtpLoginRefused;
    }
    if (Step(Base64Of(m_account) + "\r\n", "334", kSmtpLoginUserRefused) != kSmtpOk) {
        return kSmtpLoginUserRefused;
    }
    return Step(Base64Of(m_password) + "\r\n", "235 ", kSmtpLoginRejected);
}

SmtpResult CSmtpClient::AuthPlain()
{
    // A zero byte, the account, a zero byte, the password: nothing after the password.
    const int accountLength = m_account.GetLength();
    const int passwordLength = m_password.GetLength();
    std::vector<char> credentials(static_cast<size_t>(accountLength + passwordLength + 2), '\0');
    std::memcpy(credentials.data() + 1, m_account.GetText(), static_cast<size_t>(accountLength));
    std::memcpy(credentials.data() + accountLength + 2, m_password.GetText(), static_cast<size_t>(passwordLength));
    const CStr command = CStr("AUTH PLAIN ") + Base64Of(credentials.data(), static_cast<int>(credentials.size())) + "\r\n";
    return Step(command, "235 ", kSmtpPlainRejected);
}

// The token is a bearer secret: it goes only to a server whose certificate was checked. The
// initial response rides on the AUTH line while the line stays short; a longer one (real access
// tokens run to thousands of characters) waits for the server's empty challenge. A refused token
// draws an error challenge, which the client answers so that the server can end the exchange.
SmtpResult CSmtpClient::AuthBearer(const CStr& mechanisms)
{
    m_tokenFailure.clear();
    if ((m_security != MailSecurity::Tls && m_security != MailSecurity::StartTls) || !IsTls()) {
        return kSmtpTokenNeedsTls;
    }
    const std::optional<BearerMechanism> mechanism =
        ChooseBearerMechanism(m_bearer->mechanism, std::string_view(mechanisms.GetText(), mechanisms.GetLength()));
    if (!mechanism) {
        return kSmtpTokenNotOffered;
    }
    m_authMechanism = BearerMechanismName(*mechanism);
    const std::string message = BearerClientMessage(*mechanism, *m_bearer, m_host.GetText(), m_port);
    const std::string command = std::string("AUTH ") + BearerMechanismName(*mechanism);
    CStr reply;
    int sent = 0;
    if (command.size() + 1 + message.size() + 2 <= kSmtpInitialResponseLineBytes) {
        sent = SendCommand((command + " " + message + "\r\n").c_str(), reply);
    } else {
        sent = SendCommand((command + "\r\n").c_str(), reply);
        if (sent == 0 && StartsWith(reply, "334")) {
            sent = SendCommand((message + "\r\n").c_str(), reply);
        }
    }
    std::string challenge;
    if (sent == 0 && StartsWith(reply, "334 ")) {
        challenge.assign(reply.GetText() + 4, static_cast<std::size_t>(reply.GetLength() - 4));
        sent = SendCommand((std::string(BearerErrorAnswer(*mechanism)) + "\r\n").c_str(), reply);
    }
    if (sent == 0 && StartsWith(reply, "235 ")) {
        return kSmtpOk;
    }
    m_tokenFailure = BearerFailureText(GetLastReplyLine(), challenge);
    return kSmtpTokenRejected;
}

SmtpResult CSmtpClient::Step(const char* command, const char* expected, SmtpResult failure)
{
    if (SendCommand(command, m_lastReply) != 0 || !StartsWith(m_lastReply, expected)) {
        return failure;
    }
    return kSmtpOk;
}

SmtpResult CSmtpClient::Exchange(const char* command, const char* expected, SmtpResult failure)
{
    CStr reply;
    const int sent = SendCommand(command, reply);
    if (sent != 0) {
        return sent == -2 ? kSmtpSendFailed : kSmtpNoReply;
    }
    return StartsWith(FinalLineOf(reply), expected) ? kSmtpOk : failure;
}

int CSmtpClient::SendCommand(const char* command, CStr& replyText)
{
    const int length = StrLength(command);
    if (Send(command, length) != length) {
        replyText.Empty();
        return -2;
    }
    return ReadReply(replyText) == 0 ? 0 : -3;
}

int CSmtpClient::ReadReply(CStr& replyText)
{
    replyText.Empty();
    CByteBuffer data;
    int lineStart = 0;
    char piece[kReceivePieceBytes];
    for (;;) {
        const int received = Receive(piece, kReceivePieceBytes);
        if (received <= 0) {
            return -3;
        }
        data.Append(piece, received);
        if (data.GetLength() > kSmtpMaxReplyBytes) {
            return -3;
        }
        if (!EndsWithCrLf(data)) {
            continue;
        }
        switch (ScanReply(data, lineStart)) {
        case ReplyState::Complete:
            replyText = CStr(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
            m_serverReply = replyText;
            return 0;
        case ReplyState::Malformed:
            return -3;
        case ReplyState::Open:
            break;
        }
    }
}

std::string CSmtpClient::GetLastReplyLine() const
{
    std::string_view reply(m_serverReply.GetText(), static_cast<std::size_t>(m_serverReply.GetLength()));
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) {
        reply.remove_suffix(1);
    }
    const std::size_t lineEnd = reply.rfind('\n');
    return PrintableLine(lineEnd == std::string_view::npos ? reply : reply.substr(lineEnd + 1), kSmtpReplyLineBytes);
}

bool IsSmtpLoginFailure(int result)
{
    switch (result) {
    case kSmtpCramRefused:
    case kSmtpCramRejected:
    case kSmtpLoginRefused:
    case kSmtpLoginUserRefused:
    case kSmtpLoginRejected:
    case kSmtpPlainRejected:
    case kSmtpTokenRejected:
        return true;
    default:
        return false;
    }
}

const char* ResultMessage(int result)
{
    if (IsSmtpLoginFailure(result)) {
        return SjisText(MailText::SendLoginFailed);
    }
    switch (result) {
    case kSmtpOk:
        return SjisText(MailText::Sent);
    case kSmtpConnectFailed:
    case kSmtpBadGreeting:
        return SjisText(MailText::CannotConnect);
    case kSmtpSendFailed:
        return SjisText(MailText::CannotSend);
    case kSmtpNoReply:
        return SjisText(MailText::CannotReceive);
    case kSmtpHelloRefused:
        return SjisText(MailText::NoServerReply);
    case kSmtpSenderRefused:
        return SjisText(MailText::SenderRefused);
    case kSmtpRecipientRefused:
        return SjisText(MailText::RecipientRefused);
    case kSmtpDataRefused:
    case kSmtpMessageRefused:
        return SjisText(MailText::BodyRefused);
    case kSmtpQuitRefused:
        return SjisText(MailText::QuitRefused);
    case kSmtpTlsFailed:
        return SjisText(MailText::TlsFailed);
    case kSmtpTokenNotOffered:
        return SjisText(MailText::TokenLoginNotOffered);
    case kSmtpTokenNeedsTls:
        return SjisText(MailText::TokenNeedsTls);
    case kSmtpTokenUnavailable:
        return SjisText(MailText::TokenUnavailable);
    default:
        return "";
    }
}
