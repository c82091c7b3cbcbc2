// History and name-list replies. Texts are Shift_JIS; the readable form stands beside each.

#include "mail/Replies.h"

#include "mail/OutgoingMail.h"
#include "protocols/SmtpClient.h"
#include "runtime/DateTime.h"
#include "store/StoreRequests.h"

namespace {

constexpr const char* kSentTitle = "\x8f\x91\x82\xa2\x82\xbd\x93\x60\x8c\xbe\x82\xcc\x88\xea\x97\x97"; // 書いた伝言の一覧
constexpr const char* kReceivedTitle =
    "\x82\xe0\x82\xe7\x82\xc1\x82\xbd\x93\x60\x8c\xbe\x82\xcc\x88\xea\x97\x97"; // もらった伝言の一覧
constexpr const char* kNameListTitle = "\x96\xbc\x91\x4f\x82\xcc\x88\xea\x97\x97"; // 名前の一覧
constexpr const char* kToSuffix = "] \x82\xb3\x82\xf1\x82\xd6\x82\xcc\x93\x60\x8c\xbe\r\n";           // ] さんへの伝言
constexpr const char* kFromSuffix = "] \x82\xb3\x82\xf1\x82\xa9\x82\xe7\x82\xcc\x93\x60\x8c\xbe\r\n"; // ] さんからの伝言
constexpr const char* kYear = "\x94\x4e";       // 年
constexpr const char* kMonth = "\x8c\x8e";      // 月
constexpr const char* kDay = "\x93\xfa ";       // "日 "
constexpr const char* kHour = "\x8e\x9e";       // 時
constexpr const char* kMinute = "\x95\xaa ";    // "分 "
constexpr const char* kRule = "------------------------------------------\r\n"; // 42 hyphens

constexpr const char* kSentKind = "4";
constexpr const char* kReceivedKind = "5";
constexpr const char* kNameListKind = "6";

// "2008年07月16日 05時00分 " from a StoreTimestamp.
std::string HistoryTime(const std::string& stamp)
{
    const auto digits = [&stamp](std::size_t from, std::size_t count) {
        return from < stamp.size() ? stamp.substr(from, count) : std::string();
    };
    return digits(0, 4) + kYear + digits(4, 2) + kMonth + digits(6, 2) + kDay + digits(8, 2) + kHour
        + digits(10, 2) + kMinute;
}

// Mails one reply to the user's registered address and records a failure with its kind.
void SendReply(CMailWorker& worker, const std::string& userId, const std::string& userName,
               const std::string& userMail, const char* title, const std::string& body, const char* kind)
{
    const FieldMap mail = {{"recv_name", userName}, {"recv_mail", userMail}, {"body", body}, {"title", title}};
    const int result = ComposeAndSend(worker, mail);
    if (result == 0) {
        return;
    }
    CDateTime now;
    now.SetNow();
    std::string time = now.Format(kStoreTimestampFormat).GetText();
    FieldMap settings;
    worker.SendStoreRequest("getDefault", &settings);
    std::string kindText = kind;
    std::string address = userMail;
    std::string server = FieldValue(settings, "mail_smtp_ip");
    std::string port = FieldValue(settings, "mail_smtp_port");
    std::string message = ResultMessage(result);
    std::string user = userId;
    worker.SendStoreRequest("setMailError3", &kindText, &user, &address, &server, &port, &time, &message);
}

void HistoryReply(CMailWorker& worker, const std::string& userId, HistoryKind kind)
{
    std::string user = userId;
    std::string name;
    std::string mail;
    worker.SendStoreRequest("getUser", &user, &name, &mail);
    RowList rows;
    worker.SendStoreRequest(kind == HistoryKind::Sent ? "getSendRireki" : "getRecvRireki", &user, &rows);
    const std::string body = BuildHistoryBody(rows, kind);
    ReleaseRows(rows);
    if (kind == HistoryKind::Sent) {
        SendReply(worker, userId, name, mail, kSentTitle, body, kSentKind);
    } else {
        SendReply(worker, userId, name, mail, kReceivedTitle, body, kReceivedKind);
    }
}

} // namespace

std::string BuildHistoryBody(const RowList& rows, HistoryKind kind)
{
    const char* suffix = kind == HistoryKind::Sent ? kToSuffix : kFromSuffix;
    std::string body;
    for (const FieldMap& row : rows) {
        body += HistoryTime(FieldValue(row, "memora_date"));
        body += "[" + FieldValue(row, "user_name") + suffix;
        body += FieldValue(row, "memora") + "\r\n";
        body += kRule;
    }
    return body;
}

std::string BuildNameListBody(const RowList& rows)
{
    std::string body;
    for (const FieldMap& row : rows) {
        body += FieldValue(row, "user_name") + "\r\n";
    }
    return body;
}

void SentHistoryReply(CMailWorker& worker, const std::string& userId)
{
    HistoryReply(worker, userId, HistoryKind::Sent);
}

void ReceivedHistoryReply(CMailWorker& worker, const std::string& userId)
{
    HistoryReply(worker, userId, HistoryKind::Received);
}

void NameListReply(CMailWorker& worker, const std::string& userId)
{
    std::string user = userId;
    std::string name;
    std::string mail;
    worker.SendStoreRequest("getUser", &user, &name, &mail);
    RowList rows;
    worker.SendStoreRequest("getUserList", &rows);
    const std::string body = BuildNameListBody(rows);
    ReleaseRows(rows);
    SendReply(worker, userId, name, mail, kNameListTitle, body, kNameListKind);
}
