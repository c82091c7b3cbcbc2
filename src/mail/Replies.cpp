// History and name-list replies, in Shift_JIS like every mail the workers compose.

#include "mail/Replies.h"

#include "mail/Notices.h"
#include "mail/OutgoingMail.h"
#include "protocols/MailTexts.h"
#include "protocols/SmtpClient.h"
#include "runtime/DateTime.h"
#include "store/FieldMap.h"
#include "store/StoreRequests.h"

namespace {

// What tells the three replies apart.
struct ReplyForm {
    MailText title;
    const char* errorKind; // mail_kbn of a failed reply
};

constexpr ReplyForm kSentForm = {MailText::SentListTitle, "4"};
constexpr ReplyForm kReceivedForm = {MailText::ReceivedListTitle, "5"};
constexpr ReplyForm kNameListForm = {MailText::NameListTitle, "6"};

constexpr const char* kRule = "------------------------------------------\r\n"; // 42 hyphens

// What follows "[" and the other party's name on a line of the history.
const char* PartySuffix(HistoryKind kind)
{
    return SjisText(kind == HistoryKind::Sent ? MailText::SentListParty : MailText::ReceivedListParty);
}

// Mails one reply with the body to the user's registered address and records a failure with the
// form's kind; false when that record failed.
bool SendReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId, const ReplyForm& form,
               const std::string& body)
{
    std::string name;
    std::string mail;
    store.getUser(userId, name, mail);
    const FieldMap reply = {{"recv_name", name}, {"recv_mail", mail}, {"body", body}, {"title", SjisText(form.title)}};
    std::string serverLine;
    const int result = ComposeAndSend(context, reply, &serverLine);
    if (result == 0) {
        return true;
    }
    return store.setMailError3({.kind = form.errorKind,
                         .userId = userId,
                         .address = mail,
                         .server = FieldValue(context.settings, "mail_smtp_ip"),
                         .port = FieldValue(context.settings, "mail_smtp_port"),
                         .date = StoreTimestampNow().GetText(),
                         .message = MailErrorText(result, serverLine)})
        == 0;
}

} // namespace

std::string BuildHistoryBody(const RowList& rows, HistoryKind kind)
{
    std::string body;
    for (const FieldMap& row : rows) {
        body += StoreTimeText(FieldValue(row, "memora_date"), true) + " ";
        body += "[" + FieldValue(row, "user_name") + PartySuffix(kind);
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

bool SentHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    RowList rows;
    store.getSendRireki(userId, rows);
    const bool recorded = SendReply(store, context, userId, kSentForm, BuildHistoryBody(rows, HistoryKind::Sent));
    ReleaseRows(rows);
    return recorded;
}

bool ReceivedHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    RowList rows;
    store.getRecvRireki(userId, rows);
    const bool recorded = SendReply(store, context, userId, kReceivedForm, BuildHistoryBody(rows, HistoryKind::Received));
    ReleaseRows(rows);
    return recorded;
}

bool NameListReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    RowList rows;
    store.getUserList(rows);
    const bool recorded = SendReply(store, context, userId, kNameListForm, BuildNameListBody(rows));
    ReleaseRows(rows);
    return recorded;
}
