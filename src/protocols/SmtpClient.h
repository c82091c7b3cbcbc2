#pragma once
// CSmtpClient: carries one finished message to one SMTP server over one connection: greeting,
// EHLO (or HELO), optional STARTTLS and authentication (CRAM-MD5, LOGIN, PLAIN, by that
// preference, or an OAuth 2.0 access token with XOAUTH2 or OAUTHBEARER), MAIL FROM, RCPT TO per
// recipient, DATA, QUIT.
//
// Calling order: construct with the EHLO name; SetSender; AddRecipient; SetAuth (only with both
// account and password) or SetBearer; optionally SetSecurity, SetTrustLocation, SetTimeLimits and
// SetCancelCheck (CTcpSocket); then SendMail. The socket stays open after SendMail, whatever the
// result; Close it (the destructor does) before SendMail to another host.
//
// Every failure is a negative SmtpResult; nothing more is sent after one (no QUIT). Time limits
// (CTcpSocket) end every wait: a connect that runs out is -1, a reply that does not arrive is -3
// or the code of the authentication step.

#include "protocols/BearerAuth.h"
#include "protocols/MailSecurity.h"
#include "runtime/Str.h"
#include "runtime/StrList.h"
#include "runtime/TcpSocket.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

// Results of SendMail: 0 success, negative failure (text: ResultMessage).
enum SmtpResult : int {
    kSmtpOk = 0,
    kSmtpConnectFailed = -1,       // cannot connect
    kSmtpSendFailed = -2,          // sending a command failed
    kSmtpNoReply = -3,             // no complete reply received
    kSmtpBadGreeting = -4,         // greeting not "220 "
    kSmtpHelloRefused = -5,        // neither EHLO nor HELO accepted
    kSmtpCramRefused = -6,         // AUTH CRAM-MD5 not answered with 334
    kSmtpCramRejected = -7,        // CRAM-MD5 response not accepted
    kSmtpLoginRefused = -8,        // AUTH LOGIN not answered with 334
    kSmtpLoginUserRefused = -10,   // user name not answered with 334
    kSmtpLoginRejected = -12,      // password not accepted
    kSmtpPlainRejected = -13,      // AUTH PLAIN not accepted
    kSmtpSenderRefused = -14,      // MAIL FROM refused, or the sender holds CR or LF
    kSmtpRecipientRefused = -15,   // a RCPT TO refused, or a recipient holds CR or LF
    kSmtpDataRefused = -16,        // DATA refused
    kSmtpMessageRefused = -17,     // message data refused
    kSmtpQuitRefused = -18,        // QUIT not answered with 221 (the message was accepted)
    kSmtpTlsFailed = -19,          // TLS could not be set up as the security mode demands
    kSmtpTokenRejected = -20,      // the access token was not accepted (GetTokenFailure says why)
    kSmtpTokenNotOffered = -21,    // the server offers neither XOAUTH2 nor OAUTHBEARER
    kSmtpTokenNeedsTls = -22,      // no verified TLS (SMTPS or STARTTLS mode): the token is not sent
    kSmtpTokenUnavailable = -23,   // the caller had no access token to log in with
};

// Longest AUTH command line that carries its initial response; a longer one goes in the
// interactive form (the command line limit of SMTP, which some servers hold AUTH to).
inline constexpr std::size_t kSmtpInitialResponseLineBytes = 512;

// Longest server line kept for an error text.
inline constexpr std::size_t kSmtpReplyLineBytes = 200;

// Largest reply accepted; a peer that sends more gets -3 (or its step's code), not memory.
inline constexpr int kSmtpMaxReplyBytes = 64 * 1024;

class CSmtpClient : public CTcpSocket {
public:
    explicit CSmtpClient(const char* ehloName);
    ~CSmtpClient() override = default;

    // The reverse path: from the first "<" through the next ">" (or the end) when there is a "<",
    // else the address in angle brackets.
    void SetSender(const char* address);
    // Appends a forward path, formed like the sender.
    void AddRecipient(const char* address);
    void SetAuth(const char* account, const char* password);
    // Logs in with the access token instead of a password, only inside verified TLS (security
    // Tls or StartTls); elsewhere SendMail gives -22 before anything of the token is sent.
    void SetBearer(BearerLogin login) { m_bearer = std::move(login); }
    // Default MailSecurity::Opportunistic.
    void SetSecurity(MailSecurity security) { m_security = security; }

    // Runs the whole exchange with host:port; messageText is the complete message with CR LF
    // line ends and dot-stuffed body lines. Addresses holding CR or LF are refused (-14, -15)
    // before anything is connected or sent.
    [[nodiscard]] SmtpResult SendMail(const char* host, int port, const char* messageText);
    // Sends the command in one piece, then reads the reply: 0, -2 (send failed) or -3.
    [[nodiscard]] int SendCommand(const char* command, CStr& replyText);
    // Reads one complete reply (all its lines): 0, or -3 when none arrives in time, the
    // connection ends, it grows past kSmtpMaxReplyBytes, or its last line is malformed.
    [[nodiscard]] int ReadReply(CStr& replyText);
    // The last line of the latest reply the server gave during the latest SendMail, without its
    // code's CR LF, trimmed, at most kSmtpReplyLineBytes, bytes outside printable ASCII as "?";
    // empty when the server gave none. It says what a failure was ("452 mailbox full").
    std::string GetLastReplyLine() const;
    // After -20: the server's final reply line and its decoded error challenge, if it sent one.
    const std::string& GetTokenFailure() const { return m_tokenFailure; }

    // For a diagnosis of the latest SendMail (its result means what it always did):
    // the AUTH mechanisms the server offered, as its EHLO reply lists them;
    const CStr& GetOfferedMechanisms() const { return m_mechanisms; }
    // the mechanism chosen ("CRAM-MD5", "LOGIN", "PLAIN"); "" when there was no login;
    const char* GetAuthMechanism() const { return m_authMechanism; }
    // true when the mode demanded STARTTLS and the server did not offer it, or declined it;
    bool StartTlsMissing() const { return m_startTlsMissing; }
    // the line with which the server took the message ("250 2.0.0 Ok: queued"); "" before.
    const std::string& GetAcceptedLine() const { return m_acceptedLine; }

    const CStr& GetSender() const { return m_sender; }
    const CStrList& GetRecipients() const { return m_recipients; }

private:
    SmtpResult Hello(CStr& reply);
    SmtpResult UpgradeToTls(CStr& reply);
    SmtpResult Authenticate(const CStr& mechanisms);
    SmtpResult AuthCramMd5();
    SmtpResult AuthLogin();
    SmtpResult AuthPlain();
    SmtpResult AuthBearer(const CStr& mechanisms);
    // SendCommand whose failures and wrong replies all give failure; 0 when the reply begins
    // with expected.
    SmtpResult Step(const char* command, const char* expected, SmtpResult failure);
    // SendCommand for the steps after authentication: -2/-3 for transport failures, failure for
    // a reply that does not begin with expected.
    SmtpResult Exchange(const char* command, const char* expected, SmtpResult failure);

    CStr m_ehloName;
    CStr m_sender;
    CStrList m_recipients;
    CStr m_account;
    CStr m_password;
    std::optional<BearerLogin> m_bearer;
    std::string m_tokenFailure;
    CStr m_host;
    int m_port = 0;
    MailSecurity m_security = MailSecurity::Opportunistic;
    CStr m_lastReply;  // the reply of the latest Step, for the challenges
    CStr m_serverReply;  // the latest complete reply of the session
    CStr m_mechanisms;
    const char* m_authMechanism = "";
    bool m_startTlsMissing = false;
    std::string m_acceptedLine;
};

// True for the results of a refused login (-6 to -13, and -20 for a refused access token).
bool IsSmtpLoginFailure(int result);

// The fixed text (Shift_JIS) of a result; "" for a code outside the table.
const char* ResultMessage(int result);
