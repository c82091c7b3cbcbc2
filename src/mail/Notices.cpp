#include "mail/Notices.h"

#include "mail/MailLogins.h"
#include "mail/OutgoingMail.h"
#include "protocols/MailTexts.h"
#include "protocols/SmtpClient.h"
#include "runtime/DateTime.h"
#include "store/StoreRequests.h"

#include <utility>

namespace {

constexpr const char* kDoubleRule = "==========\r\n";
constexpr const char* kRule = "----------\r\n";
constexpr const char* kTagOpen = "[MEMORA-ID#";

// A failed notice is due again after this long when resending is enabled.
constexpr std::uint16_t kResendDelayMinutes = 10;

// Characters [offset, offset + count) of the text, or what there is of them.
std::string Digits(const std::string& text, std::size_t offset, std::size_t count)
{
    return offset < text.size() ? text.substr(offset, count) : std::string();
}

// What distinguishes the two notice queues; the pass itself is the same.
struct NoticeQueue {
    int (CWorkerStore::*due)(RowList&);
    int (CWorkerStore::*sent)(const std::string&, const std::string&);
    int (CWorkerStore::*skip)(const std::string&, const std::string&);
    int (CWorkerStore::*resend)(const std::string&, const std::string&);
    const char* errorKind;
    FieldMap (*mail)(const FieldMap& merged);
};

constexpr NoticeQueue kNewMessageQueue{&CWorkerStore::getSendWMemora, &CWorkerStore::sendWMemora, &CWorkerStore::skipWMemora,
                                       &CWorkerStore::resendWMemora, "2", NewMessageNoticeMail};
constexpr NoticeQueue kReadQueue{&CWorkerStore::getSendMemora, &CWorkerStore::sendMemora, &CWorkerStore::skipMemora,
                                 &CWorkerStore::resendMemora, "3", ReadNoticeMail};

// The outcome of one row, written back with the time taken for that row.
void RecordOutcome(CWorkerStore& store, const NoticeQueue& queue, const FieldMap& settings, const FieldMap& row, int result,
                   const std::string& serverLine, CDateTime now)
{
    const std::string& memoraId = FieldValue(row, "memora_id");
    const std::string stamp = now.Format(kStoreTimestampFormat).GetText();
    if (result == 0) {
        (store.*queue.sent)(memoraId, stamp);
        return;
    }
    store.setMailError({.kind = queue.errorKind,
                        .memoraId = memoraId,
                        .userId = FieldValue(row, "user_id"),
                        .address = FieldValue(row, "from_mail"),
                        .server = FieldValue(settings, "mail_smtp_ip"),
                        .port = FieldValue(settings, "mail_smtp_port"),
                        .date = stamp,
                        .message = MailErrorText(result, serverLine)});
    if (FieldValue(settings, "mail_resend") == "true") {
        DateSpan delay;
        delay.minutes = kResendDelayMinutes;
        (store.*queue.resend)(memoraId, now.Add(delay).Format(kStoreTimestampFormat).GetText());
    } else {
        (store.*queue.skip)(memoraId, stamp);
    }
}

// One pass over the queue's due rows. A stop request or the loss of the window ends it before the
// next row; rows not reached stay due. With no due rows it sends no progress at all.
void RunNoticePass(CMailWorker& worker, const NoticeQueue& queue)
{
    CWorkerStore& store = worker.Store();
    RowList rows;
    (store.*queue.due)(rows);
    if (rows.empty()) {
        ReleaseRows(rows);
        return;
    }
    FieldMap settings;
    store.getDefault(settings);
    const DeliveryContext context = MakeDeliveryContext(worker, std::move(settings));
    // Without an access token no notice can go: they all stay due for a pass after the next
    // sign-in (a refused sign-in is recorded once, by the token's store).
    if (context.smtpMechanism && !HasAccessToken(context)) {
        ReleaseRows(rows);
        return;
    }
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        if (!worker.KeepsWorking())
            break;
        worker.SendProgressText(SjisText(MailText::SendingMail));
        worker.SendProgressShow(i + 1, count);
        CDateTime now;
        now.SetNow();
        const FieldMap& row = rows[static_cast<std::size_t>(i)];
        if (FieldValue(row, "from_mail").empty()) {
            // No address: given up at once, without an error record.
            (store.*queue.skip)(FieldValue(row, "memora_id"), now.Format(kStoreTimestampFormat).GetText());
            continue;
        }
        FieldMap merged = context.settings;
        for (const auto& [key, value] : row)
            merged[key] = value;
        std::string serverLine;
        const int result = ComposeAndSend(context, queue.mail(merged), &serverLine);
        RecordOutcome(store, queue, context.settings, row, result, serverLine, now);
    }
    worker.SendProgressHide();
    ReleaseRows(rows);
}

} // namespace

std::string StoreTimeText(const std::string& timestamp, bool spaceAfterDay)
{
    return Digits(timestamp, 0, 4) + SjisText(MailText::Year) + Digits(timestamp, 4, 2) + SjisText(MailText::Month) +
           Digits(timestamp, 6, 2) + SjisText(MailText::Day) + (spaceAfterDay ? " " : "") + Digits(timestamp, 8, 2) +
           SjisText(MailText::Hour) + Digits(timestamp, 10, 2) + SjisText(MailText::Minute);
}

FieldMap NewMessageNoticeMail(const FieldMap& settings)
{
    const std::string& kidoku = FieldValue(settings, "mail_ext_kidoku");
    const std::string& writer = FieldValue(settings, "to_name");
    const std::string tag = kTagOpen + FieldValue(settings, "memora_id") + "]";
    std::string body;
    body += "[ " + writer + SjisText(MailText::NewMessageHead);
    body += SjisText(MailText::WrittenTime) + StoreTimeText(FieldValue(settings, "memora_date"), true) + "\r\n";
    body += kDoubleRule;
    body += FieldValue(settings, "memora") + "\r\n";
    body += kDoubleRule;
    body += SjisText(MailText::ReadHowTo);
    body += kRule;
    body += kidoku + tag + "\r\n";
    body += kRule;
    body += SjisText(MailText::ReadAndAnswerHowTo);
    body += kRule;
    body += kidoku + tag + FieldValue(settings, "mail_ext_create") + FieldValue(settings, "mail_sep_extra") + writer + "\r\n";
    return FieldMap{{"recv_name", FieldValue(settings, "from_name")},
                    {"recv_mail", FieldValue(settings, "from_mail")},
                    {"body", body},
                    {"title", FieldValue(settings, "mail_subject2")}};
}

FieldMap ReadNoticeMail(const FieldMap& settings)
{
    std::string body;
    body += "[ " + FieldValue(settings, "to_name") + SjisText(MailText::ReadHead);
    body += SjisText(MailText::ReadTime) + StoreTimeText(FieldValue(settings, "ret_read_date"), false) + "\r\n";
    body += kRule;
    body += FieldValue(settings, "memora");
    return FieldMap{{"recv_name", FieldValue(settings, "from_name")},
                    {"recv_mail", FieldValue(settings, "from_mail")},
                    {"body", body},
                    {"title", FieldValue(settings, "mail_subject")}};
}

CNewMessageNotifier::~CNewMessageNotifier()
{
    Stop();
}

void CNewMessageNotifier::DoWork()
{
    RunNoticePass(*this, kNewMessageQueue);
}

CReadNotifier::~CReadNotifier()
{
    Stop();
}

void CReadNotifier::DoWork()
{
    RunNoticePass(*this, kReadQueue);
}
