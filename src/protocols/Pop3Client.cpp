// CPop3Client: each step sends one command and tests the first three characters of the response
// for "+OK"; a negative response of the server fails the test like a lost connection.

#include "protocols/Pop3Client.h"

#include "protocols/Digest.h"
#include "protocols/MailTexts.h"
#include "runtime/AsciiText.h"
#include "runtime/ByteString.h"

#include <charconv>
#include <string_view>

namespace {

bool IsOk(std::string_view response)
{
    return response.substr(0, 3) == "+OK";
}

// The greeting's "<...>" part, brackets included; "" when either bracket is missing.
CStr TimestampOf(std::string_view greeting)
{
    const std::size_t open = greeting.find('<');
    const std::size_t close = open == std::string_view::npos ? open : greeting.find('>', open);
    if (close == std::string_view::npos) {
        return CStr();
    }
    return CStr(greeting.data() + open, static_cast<int>(close + 1 - open));
}

// The rest of the CAPA line that begins with name and a space ("SASL PLAIN XOAUTH2" gives
// "PLAIN XOAUTH2"); "" when there is none.
std::string_view CapabilityArguments(std::string_view response, std::string_view name)
{
    for (std::size_t line = response.find("\r\n"); line != std::string_view::npos; line = response.find("\r\n", line)) {
        line += 2;
        const std::string_view rest = response.substr(line);
        if (rest.size() > name.size() && StartsWithAsciiNoCase(rest, name) && rest[name.size()] == ' ') {
            const std::string_view arguments = rest.substr(name.size() + 1);
            return arguments.substr(0, arguments.find("\r\n"));
        }
    }
    return {};
}

// True when a line of a CAPA response (after its status line) names the capability.
bool ListsCapability(std::string_view response, std::string_view name)
{
    std::size_t line = response.find("\r\n");
    while (line != std::string_view::npos) {
        line += 2;
        const std::string_view rest = response.substr(line);
        if (rest.size() > name.size() && StartsWithAsciiNoCase(rest, name)
            && (rest[name.size()] == '\r' || rest[name.size()] == ' ')) {
            return true;
        }
        line = response.find("\r\n", line);
    }
    return false;
}

bool IsComplete(std::string_view data, bool multiLine)
{
    if (!data.ends_with("\r\n")) {
        return false;
    }
    return !multiLine || !IsOk(data) || data.ends_with("\r\n.\r\n");
}

// The octets of a "+OK n size" answer to LIST n; -1 when it does not read so.
long long ListedSize(std::string_view reply, std::string_view number)
{
    const std::string_view expected = "+OK ";
    if (!reply.starts_with(expected) || reply.substr(expected.size(), number.size()) != number) {
        return -1;
    }
    std::string_view rest = reply.substr(expected.size() + number.size());
    if (rest.empty() || rest[0] != ' ') {
        return -1;
    }
    rest.remove_prefix(1);
    long long size = -1;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
    return error == std::errc() && end != rest.data() && size >= 0 ? size : -1;
}

} // namespace

void CPop3Client::SetAuth(const char* account, const char* password)
{
    m_account = account;
    m_password = password;
}

Pop3Result CPop3Client::Open(const char* host, int port, bool useUserPass)
{
    if (m_security == MailSecurity::Unknown) {
        return Record(kPop3TlsFailed);
    }
    m_host = host;
    m_port = port;
    m_stlsMissing = false;
    BeginSession();
    if (Connect(host, port) != 0) {
        return Record(kPop3ConnectFailed);
    }
    if (m_security == MailSecurity::Tls && StartTls(host, TlsVerify::Peer) != 0) {
        return Record(kPop3TlsFailed);
    }

    std::string greeting;
    if (ReadResponse(greeting, false) != 0 || !IsOk(greeting)) {
        return Record(kPop3BadGreeting);
    }
    const CStr timestamp = TimestampOf(greeting);
    if (const Pop3Result upgraded = UpgradeToTls(); upgraded != kPop3Ok) {
        return Record(upgraded);
    }
    if (const Pop3Result login = Login(timestamp, useUserPass); login != kPop3Ok) {
        return Record(login);
    }

    std::string listing;
    if (Step("UIDL\r\n", true, kPop3ListRefused, listing) != kPop3Ok) {
        return Record(kPop3ListRefused);
    }
    m_listing = std::move(listing);
    // Split by bytes: the listing is protocol text, where a byte that would lead a Shift_JIS
    // character must not swallow the CR of a line end.
    m_pieceStarts.clear();
    m_pieceStarts.push_back(0);
    for (std::size_t end = m_listing.find("\r\n"); end != std::string::npos; end = m_listing.find("\r\n", end + 2)) {
        m_pieceStarts.push_back(end + 2);
    }
    return Record(kPop3Ok);
}

// STLS after CAPA when the mode asks for it. A server that lists no STLS (or refuses it) fails a
// "starttls" client and leaves an opportunistic one in the clear.
Pop3Result CPop3Client::UpgradeToTls()
{
    if (m_security != MailSecurity::StartTls && m_security != MailSecurity::Opportunistic) {
        return kPop3Ok;
    }
    const bool required = m_security == MailSecurity::StartTls;
    std::string capabilities;
    if (SendCommand("CAPA\r\n", capabilities, true) != 0) {
        return kPop3TlsFailed;
    }
    if (!IsOk(capabilities) || !ListsCapability(capabilities, "STLS")) {
        m_stlsMissing = required;
        return required ? kPop3TlsFailed : kPop3Ok;
    }
    std::string answer;
    if (SendCommand("STLS\r\n", answer, false) != 0) {
        return kPop3TlsFailed;
    }
    if (!IsOk(answer)) {
        m_stlsMissing = required;
        return required ? kPop3TlsFailed : kPop3Ok;
    }
    return StartTls(m_host, required ? TlsVerify::Peer : TlsVerify::None) == 0 ? kPop3Ok : kPop3TlsFailed;
}

// No login for an empty account; APOP with the greeting's time stamp unless USER/PASS is asked
// for or there is no time stamp.
Pop3Result CPop3Client::Login(const CStr& timestamp, bool useUserPass)
{
    if (m_bearer) {
        return LoginWithToken();
    }
    if (m_account.IsEmpty()) {
        return kPop3Ok;
    }
    std::string reply;
    if (!useUserPass && !timestamp.IsEmpty()) {
        unsigned char digest[kMd5DigestSize] = {};
        char hex[kDigestHexSize] = {};
        Md5String(timestamp + m_password, digest);
        DigestToHex(digest, hex);
        return Step(CStr("APOP ") + m_account + " " + hex + "\r\n", false, kPop3ApopRefused, reply);
    }
    if (Step(CStr("USER ") + m_account + "\r\n", false, kPop3UserRefused, reply) != kPop3Ok) {
        return kPop3UserRefused;
    }
    return Step(CStr("PASS ") + m_password + "\r\n", false, kPop3PassRefused, reply);
}

// The token is a bearer secret: it goes only to a server whose certificate was checked, and only
// with a mechanism that the server's CAPA (read inside TLS) lists. The initial response rides on
// the AUTH line while the line stays short, else it follows the server's empty "+ " challenge. A
// refused token draws an error challenge, which the client answers so that the server can end
// the exchange with its -ERR.
Pop3Result CPop3Client::LoginWithToken()
{
    m_tokenFailure.clear();
    if ((m_security != MailSecurity::Tls && m_security != MailSecurity::StartTls) || !IsTls()) {
        return kPop3TokenNeedsTls;
    }
    std::string reply;
    if (SendCommand("CAPA\r\n", reply, true) != 0) {
        return kPop3TokenRejected;
    }
    const std::optional<BearerMechanism> mechanism =
        ChooseBearerMechanism(m_bearer->mechanism, IsOk(reply) ? CapabilityArguments(reply, "SASL") : std::string_view());
    if (!mechanism) {
        return kPop3TokenNotOffered;
    }
    const std::string message = BearerClientMessage(*mechanism, *m_bearer, m_host.GetText(), m_port);
    const std::string command = std::string("AUTH ") + BearerMechanismName(*mechanism);
    int sent = 0;
    if (command.size() + 1 + message.size() + 2 <= kPop3InitialResponseLineBytes) {
        sent = SendCommand((command + " " + message + "\r\n").c_str(), reply, false);
    } else {
        sent = SendCommand((command + "\r\n").c_str(), reply, false);
        if (sent == 0 && reply.starts_with("+ ")) {
            sent = SendCommand((message + "\r\n").c_str(), reply, false);
        }
    }
    std::string challenge;
    if (sent == 0 && reply.starts_with("+ ")) {
        challenge = reply.substr(2);
        sent = SendCommand((std::string(BearerErrorAnswer(*mechanism)) + "\r\n").c_str(), reply, false);
    }
    if (sent == 0 && IsOk(reply)) {
        return kPop3Ok;
    }
    m_tokenFailure = BearerFailureText(sent == 0 ? std::string_view(reply) : std::string_view(), challenge);
    return kPop3TokenRejected;
}

Pop3Result CPop3Client::Step(const char* command, bool multiLine, Pop3Result failure, std::string& reply)
{
    return SendCommand(command, reply, multiLine) == 0 && IsOk(reply) ? kPop3Ok : failure;
}

int CPop3Client::GetMessageCount() const
{
    return GetListingPieceCount() - 3;
}

std::string_view CPop3Client::GetListingPiece(int index) const
{
    if (index < 0 || index >= GetListingPieceCount()) {
        return {};
    }
    const auto i = static_cast<std::size_t>(index);
    const std::size_t start = m_pieceStarts[i];
    const std::size_t end = i + 1 < m_pieceStarts.size() ? m_pieceStarts[i + 1] - 2 : m_listing.size();
    return std::string_view(m_listing).substr(start, end - start);
}

CStr CPop3Client::GetUID(int n) const
{
    const std::string_view uid = UidOf(n);
    return CStr(uid.data(), static_cast<int>(uid.size()));
}

std::string CPop3Client::GetUIDList() const
{
    const int count = GetMessageCount();
    std::string list;
    if (count <= 0) {
        return list;
    }
    // Each piece but the status line and the dot line becomes one id line of about its own size.
    list.reserve(m_listing.size());
    for (int n = 1; n <= count; ++n) {
        list += UidOf(n);
        list += "\r\n";
    }
    return list;
}

std::string_view CPop3Client::UidOf(int n) const
{
    if (NumberOf(n).empty()) {
        return {};
    }
    const std::string_view piece = GetListingPiece(n);
    const std::size_t space = piece.find(' ');
    return space == std::string_view::npos ? std::string_view() : piece.substr(space + 1);
}

long long CPop3Client::GetSize(int n)
{
    const std::string reply = Fetch("LIST ", n, "", false);
    const long long size = reply.empty() ? -1 : ListedSize(reply, NumberOf(n));
    if (!reply.empty() && size < 0) {
        Record(kPop3CommandRefused);
    }
    return size;
}

std::string CPop3Client::GetHeaders(int n)
{
    return Fetch("TOP ", n, " 0", true);
}

std::string CPop3Client::GetMessage(int n)
{
    return Fetch("RETR ", n, "", true);
}

std::string CPop3Client::Fetch(const char* verb, int n, const char* suffix, bool multiLine)
{
    const std::string_view number = NumberOf(n);
    std::string reply;
    if (number.empty()
        || Step(std::string(verb).append(number).append(suffix).append("\r\n").c_str(), multiLine, kPop3CommandRefused, reply)
            != kPop3Ok) {
        Record(kPop3CommandRefused);
        return std::string();
    }
    Record(kPop3Ok);
    return reply;
}

std::string_view CPop3Client::NumberOf(int n) const
{
    if (n < 1 || n >= GetListingPieceCount()) {
        return {};
    }
    const std::string_view piece = GetListingPiece(n);
    const std::string_view number = piece.substr(0, piece.find(' '));
    long long value = 0;
    for (const char digit : number) {
        if (digit < '0' || digit > '9' || value > n) {
            return {};
        }
        value = value * 10 + (digit - '0');
    }
    return !number.empty() && value == n ? number : std::string_view();
}

Pop3Result CPop3Client::Quit()
{
    std::string reply;
    if (Step("QUIT\r\n", false, kPop3CommandRefused, reply) != kPop3Ok) {
        return Record(kPop3CommandRefused);
    }
    Close();
    return Record(kPop3Ok);
}

int CPop3Client::SendCommand(const char* command, std::string& replyText, bool multiLine)
{
    const int length = StrLength(command);
    if (Send(command, length) != length) {
        replyText.clear();
        return -2;
    }
    return ReadResponse(replyText, multiLine);
}

int CPop3Client::ReadResponse(std::string& replyText, bool multiLine)
{
    replyText.clear();
    m_lastLine.clear();
    if (!m_receiveBuffer) {
        m_receiveBuffer = std::make_unique_for_overwrite<char[]>(kPop3ReceiveBytes);
    }
    for (;;) {
        const int received = Receive(m_receiveBuffer.get(), kPop3ReceiveBytes);
        if (received <= 0) {
            replyText.clear();
            return -3;
        }
        replyText.append(m_receiveBuffer.get(), static_cast<std::size_t>(received));
        if (replyText.size() > static_cast<std::size_t>(kPop3MaxResponseBytes)) {
            // The partial response is not kept: it is what the cap is there to refuse.
            std::string().swap(replyText);
            return -3;
        }
        if (IsComplete(replyText, multiLine)) {
            m_lastLine = PrintableLine(std::string_view(replyText).substr(0, replyText.find("\r\n")), kPop3ResponseLineBytes);
            return 0;
        }
    }
}

Pop3Result CPop3Client::Record(Pop3Result result)
{
    m_result = result;
    return result;
}

const char* Pop3ResultMessage(int result)
{
    switch (result) {
    case kPop3Ok:
        return SjisText(MailText::Sent);
    case kPop3ConnectFailed:
    case kPop3BadGreeting:
        return SjisText(MailText::CannotConnect);
    case kPop3SendFailed:
        return SjisText(MailText::CannotSend);
    case kPop3NoResponse:
        return SjisText(MailText::CannotReceive);
    case kPop3ApopRefused:
    case kPop3UserRefused:
    case kPop3PassRefused:
    case kPop3TokenRejected:
        return SjisText(MailText::ReceiveLoginFailed);
    case kPop3TokenNotOffered:
        return SjisText(MailText::TokenLoginNotOffered);
    case kPop3TokenNeedsTls:
        return SjisText(MailText::TokenNeedsTls);
    case kPop3TokenUnavailable:
        return SjisText(MailText::TokenUnavailable);
    case kPop3ListRefused:
        return SjisText(MailText::ListFailed);
    case kPop3CommandRefused:
        return SjisText(MailText::ContentFailed);
    case kPop3TlsFailed:
        return SjisText(MailText::TlsFailed);
    default:
        return "";
    }
}
