#pragma once
// CPop3Client: reads the board's mailbox. Open connects, reads the greeting, optionally upgrades
// to TLS (STLS after CAPA), logs in (APOP when the greeting carries a time stamp and useUserPass is
// false, else USER and PASS; or AUTH with an OAuth 2.0 access token) and fetches the UIDL listing; then GetUID, GetHeaders (TOP n 0) and
// GetMessage (RETR n) read from it, and Quit ends the session. Messages are never deleted: this
// client has no DELE, and nothing it sends changes the mailbox.
//
// Calling order: construct, SetAuth or SetBearer, optionally SetSecurity, SetTrustLocation, SetTimeLimits and
// SetCancelCheck (CTcpSocket), Open; when Open gives -5 (APOP refused) the caller may Quit, Close
// and Open again with useUserPass true. Then GetMessageCount, GetUID, GetSize, GetHeaders,
// GetMessage, Quit.
//
// Responses are bytes (std::string), never C texts: a mail may hold NUL bytes, and a response
// cut at the first of them would look incomplete.
// The session clock (CTcpSocket) starts at Open and bounds everything up to Quit.

#include "protocols/BearerAuth.h"
#include "protocols/MailSecurity.h"
#include "runtime/Str.h"
#include "runtime/TcpSocket.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Results: 0 success, negative failure (text: Pop3ResultMessage).
enum Pop3Result : int {
    kPop3Ok = 0,
    kPop3ConnectFailed = -1,   // cannot connect
    kPop3SendFailed = -2,      // sending a command failed
    kPop3NoResponse = -3,      // no complete response received
    kPop3BadGreeting = -4,     // no greeting, or greeting not "+OK"
    kPop3ApopRefused = -5,     // APOP refused (or its exchange failed)
    kPop3UserRefused = -6,     // USER refused
    kPop3PassRefused = -7,     // PASS refused
    kPop3ListRefused = -8,     // UIDL refused
    kPop3CommandRefused = -9,  // TOP, RETR or QUIT refused
    kPop3TlsFailed = -19,      // TLS could not be set up as the security mode demands
    kPop3TokenRejected = -20,  // the access token was not accepted (GetTokenFailure says why)
    kPop3TokenNotOffered = -21,  // the server offers neither XOAUTH2 nor OAUTHBEARER
    kPop3TokenNeedsTls = -22,  // no verified TLS (POP3S or STLS mode): the token is not sent
    kPop3TokenUnavailable = -23,  // the caller had no access token to log in with
};

// Longest response line kept for a diagnosis.
inline constexpr std::size_t kPop3ResponseLineBytes = 200;

// Longest AUTH command line that carries its initial response (the command line limit of POP3
// extensions); a longer one goes in the interactive form.
inline constexpr std::size_t kPop3InitialResponseLineBytes = 255;

// Responses are read in receives of up to 1 MiB; a larger message takes several.
inline constexpr int kPop3ReceiveBytes = 1'048'576;
// Largest response accepted, far above any phone mail; a peer that sends more gets -3 (or its
// step's code) instead of the process's memory.
inline constexpr int kPop3MaxResponseBytes = 64 * 1024 * 1024;
// Largest mail (by its LIST size) worth fetching: dot stuffing can make a response a third longer
// than its mail, and the response must stay within kPop3MaxResponseBytes.
inline constexpr long long kPop3MaxMailBytes = kPop3MaxResponseBytes / 4 * 3;

class CPop3Client : public CTcpSocket {
public:
    CPop3Client() = default;
    ~CPop3Client() override = default;

    // An empty account means no login at all.
    void SetAuth(const char* account, const char* password);
    // Logs in with AUTH and the access token instead, only inside verified TLS (security Tls or
    // StartTls); elsewhere Open gives -22 before anything of the token is sent.
    void SetBearer(BearerLogin login) { m_bearer = std::move(login); }
    // After -20: the server's final response line and its decoded error challenge, if any.
    const std::string& GetTokenFailure() const { return m_tokenFailure; }
    // Default MailSecurity::Opportunistic.
    void SetSecurity(MailSecurity security) { m_security = security; }

    // Connects, reads the greeting, logs in and fetches the listing. Within Open a send or
    // receive failure is reported with the code of its step (-4 to -8, -19).
    [[nodiscard]] Pop3Result Open(const char* host, int port, bool useUserPass);
    // Pieces of the listing minus 3 (status line, dot line, empty tail); -3 before any listing.
    int GetMessageCount() const;
    // The unique id of message n (1-based): the text after the first space of listing piece n,
    // when the number before it reads as n; "" otherwise.
    CStr GetUID(int n) const;
    // The unique ids of messages 1 to GetMessageCount(), one line each ended by CR LF, in message
    // order; a message whose GetUID is "" has an empty line. The form the store's list check takes.
    std::string GetUIDList() const;
    // The size in octets that LIST n gives for message n, or -1 on failure (result -9). Nothing
    // is sent unless listing piece n carries the number n.
    long long GetSize(int n);
    // The whole TOP n 0 response (status line and final dot line included), or "" on failure
    // (result -9). Nothing is sent unless listing piece n carries the number n.
    std::string GetHeaders(int n);
    // The whole RETR n response, by the same rules as GetHeaders.
    std::string GetMessage(int n);
    // Sends QUIT; closes the socket on "+OK", else records -9. Returns the recorded result.
    Pop3Result Quit();
    // Sends the command in one piece, then ReadResponse: 0, -2 (send failed) or -3.
    [[nodiscard]] int SendCommand(const char* command, std::string& replyText, bool multiLine);
    // Reads one response: complete when it ends with CR LF and, for a multi-line response that
    // begins "+OK", with CR LF "." CR LF (a negative status is a single line, whatever was asked).
    // 0, or -3 when the connection ends, time runs out, or it grows past kPop3MaxResponseBytes.
    [[nodiscard]] int ReadResponse(std::string& replyText, bool multiLine);

    // Result of the last failed or completed operation.
    int GetResult() const { return m_result; }
    // For a diagnosis (results mean what they always did): the first line of the latest response,
    // printable and at most kPop3ResponseLineBytes, "" when none arrived; and whether the mode
    // demanded STLS and the server did not list it, or refused it, at the latest Open.
    const std::string& GetLastResponseLine() const { return m_lastLine; }
    bool StlsMissing() const { return m_stlsMissing; }
    // Pieces of the last UIDL response split at CR LF, empty pieces kept: status line, one per
    // message, dot line, empty tail. 0 before any listing.
    int GetListingPieceCount() const { return static_cast<int>(m_pieceStarts.size()); }

private:
    Pop3Result Login(const CStr& timestamp, bool useUserPass);
    Pop3Result UpgradeToTls();
    Pop3Result LoginWithToken();
    Pop3Result Step(const char* command, bool multiLine, Pop3Result failure, std::string& reply);
    std::string Fetch(const char* verb, int n, const char* suffix, bool multiLine);
    // Listing piece `index` (0 is the status line); "" outside the listing.
    std::string_view GetListingPiece(int index) const;
    // The number text of listing piece n when it reads as n; "" otherwise.
    std::string_view NumberOf(int n) const;
    // The text after the first space of listing piece n when its number reads as n; "" otherwise.
    std::string_view UidOf(int n) const;
    Pop3Result Record(Pop3Result result);

    // The UIDL response kept whole, and where each of its pieces starts: a mailbox of thousands of
    // mails costs one buffer and one offset per mail, not one text object per line.
    std::string m_listing;
    std::vector<std::size_t> m_pieceStarts;
    CStr m_account;
    CStr m_password;
    std::optional<BearerLogin> m_bearer;
    std::string m_tokenFailure;
    CStr m_host;
    int m_port = 0;
    int m_result = kPop3Ok;
    MailSecurity m_security = MailSecurity::Opportunistic;
    std::string m_lastLine;
    bool m_stlsMissing = false;
    // kPop3ReceiveBytes, allocated at the first response and left unfilled: only the pages that
    // data reaches are ever touched.
    std::unique_ptr<char[]> m_receiveBuffer;
};

// The fixed text (Shift_JIS) of a result; "" for a code outside the table.
const char* Pop3ResultMessage(int result);
