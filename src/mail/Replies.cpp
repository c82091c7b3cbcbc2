// History and name-list replies. Texts are Shift_JIS; the readable form stands beside each.

#include "mail/Replies.h"

#include "mail/Notices.h"
#include "mail/OutgoingMail.h"
#include "protocols/SmtpClient.h"
#include "runtime/DateTime.h"
#include "store/FieldMap.h"
#include "store/StoreRequests.h"

namespace {

// What tells the three replies apart.
struct ReplyForm {
    const char* title;
    const char* partySuffix;  // after "[" + the other party's name; null for the name list
    const char* errorKind;    // mail_kbn of a failed reply
};

const ReplyForm kSentForm = {
    "\x8f\x91\x82\xa2\x82\xbd\x93\x60\x8c\xbe\x82\xcc\x88\xea\x97\x97",         // 書いた伝言の一覧
    "] \x82\xb3\x82\xf1\x82\xd6\x82\xcc\x93\x60\x8c\xbe\r\n",                    // ] さんへの伝言
    "4"};
const ReplyForm kReceivedForm = {
    "\x82\xe0\x82\xe7\x82\xc1\x82\xbd\x93\x60\x8c\xbe\x82\xcc\x88\xea\x97\x97", // もらった伝言の一覧
    "] \x82\xb3\x82\xf1\x82\xa9\x82\xe7\x82\xcc\x93\x60\x8c\xbe\r\n",            // ] さんからの伝言
    "5"};
const ReplyForm kNameListForm = {"\x96\xbc\x91\x4f\x82\xcc\x88\xea\x97\x97", nullptr, "6"}; // 名前の一覧

constexpr const char* kRule = "------------------------------------------\r\n"; // 42 hyphens

const ReplyForm& FormOf(HistoryKind kind)
{
    return kind == HistoryKind::Sent ? kSentForm : kReceivedForm;
}

// Mails one reply with the body to the user's registered address and records a failure with the
// form's kind.
void SendReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId, const ReplyForm& form,
               const std::string& body)
{
    std::string name;
    std::string mail;
    store.getUser(userId, name, mail);
    const FieldMap reply = {{"recv_name", name}, {"recv_mail", mail}, {"body", body}, {"title", form.title}};
    std::string serverLine;
    const int result = ComposeAndSend(context, reply, &serverLine);
    if (result == 0) {
        return;
    }
    store.setMailError3({.kind = form.errorKind,
                         .userId = userId,
                         .address = mail,
                         .server = FieldValue(context.settings, "mail_smtp_ip"),
                         .port = FieldValue(context.settings, "mail_smtp_port"),
                         .date = StoreTimestampNow().GetText(),
                         .message = MailErrorText(result, serverLine)});
}

} // namespace

std::string BuildHistoryBody(const RowList& rows, HistoryKind kind)
{
    std::string body;
    for (const FieldMap& row : rows) {
        body += StoreTimeText(FieldValue(row, "memora_date"), true) + " ";
        body += "[" + FieldValue(row, "user_name") + FormOf(kind).partySuffix;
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

void SentHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    RowList rows;
    store.getSendRireki(userId, rows);
    SendReply(store, context, userId, kSentForm, BuildHistoryBody(rows, HistoryKind::Sent));
    ReleaseRows(rows);
}

void ReceivedHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    RowList rows;
    store.getRecvRireki(userId, rows);
    SendReply(store, context, userId, kReceivedForm, BuildHistoryBody(rows, HistoryKind::Received));
    ReleaseRows(rows);
}

void NameListReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    RowList rows;
    store.getUserList(rows);
    SendReply(store, context, userId, kNameListForm, BuildNameListBody(rows));
    ReleaseRows(rows);
}
