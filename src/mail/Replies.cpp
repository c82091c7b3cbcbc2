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
// form's kind.
ReplyOutcome SendReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId,
                       const ReplyForm& form, const std::string& body)
{
    std::string name;
    std::string mail;
    if (store.getUser(userId, name, mail) == kStoreReadFailed) {
        return ReplyOutcome::StoreUnread;
    }
    const FieldMap reply = {{"recv_name", name}, {"recv_mail", mail}, {"body", body}, {"title", SjisText(form.title)}};
    std::string serverLine;
    const int result = ComposeAndSend(context, reply, &serverLine);
    if (result == 0) {
        return ReplyOutcome::Answered;
    }
    return store.setMailError3({.kind = form.errorKind,
                                .userId = userId,
                                .address = mail,
                                .server = FieldValue(context.settings, "mail_smtp_ip"),
                                .port = FieldValue(context.settings, "mail_smtp_port"),
                                .date = StoreTimestampNow().GetText(),
                                .message = MailErrorText(result, serverLine)})
            == 0
        ? ReplyOutcome::Answered
        : ReplyOutcome::Unrecorded;
}

// Reads the reply's rows, then sends the body built from them.
template <typename Read, typename Build>
ReplyOutcome ReplyWithRows(CWorkerStore& store, const DeliveryContext& context, const std::string& userId,
                           const ReplyForm& form, Read read, Build build)
{
    RowList rows;
    const ReplyOutcome outcome = read(rows) == kStoreReadFailed
        ? ReplyOutcome::StoreUnread
        : SendReply(store, context, userId, form, build(rows));
    ReleaseRows(rows);
    return outcome;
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

ReplyOutcome SentHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    return ReplyWithRows(
        store, context, userId, kSentForm, [&](RowList& rows) { return store.getSendRireki(userId, rows); },
        [](const RowList& rows) { return BuildHistoryBody(rows, HistoryKind::Sent); });
}

ReplyOutcome ReceivedHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    return ReplyWithRows(
        store, context, userId, kReceivedForm, [&](RowList& rows) { return store.getRecvRireki(userId, rows); },
        [](const RowList& rows) { return BuildHistoryBody(rows, HistoryKind::Received); });
}

ReplyOutcome NameListReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId)
{
    return ReplyWithRows(
        store, context, userId, kNameListForm, [&](RowList& rows) { return store.getUserList(rows); },
        [](const RowList& rows) { return BuildNameListBody(rows); });
}
