#include "mail/Notices.h"

#include "mail/OutgoingMail.h"
#include "protocols/SmtpClient.h"
#include "runtime/DateTime.h"
#include "store/StoreRequests.h"

#include <utility>

namespace {

// Shift_JIS texts of the notices.
constexpr const char* kYear = "\x94\x4E";   // "年"
constexpr const char* kMonth = "\x8C\x8E";  // "月"
constexpr const char* kDay = "\x93\xFA";    // "日"
constexpr const char* kHour = "\x8E\x9E";   // "時"
constexpr const char* kMinute = "\x95\xAA"; // "分"
// "メール送信中"
constexpr const char* kSendingStatus = "\x83\x81\x81\x5B\x83\x8B\x91\x97\x90\x4D\x92\x86";
// " ]さんからの、伝言をお預かりしています。\r\n"
constexpr const char* kNewMessageHead =
    " ]\x82\xB3\x82\xF1\x82\xA9\x82\xE7\x82\xCC\x81\x41\x93\x60\x8C\xBE\x82\xF0\x82\xA8\x97\x61"
    "\x82\xA9\x82\xE8\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42\r\n";
// "書き込んだ時間："
constexpr const char* kWrittenTime = "\x8F\x91\x82\xAB\x8D\x9E\x82\xF1\x82\xBE\x8E\x9E\x8A\xD4\x81\x46";
// "携帯からの伝言の既読は、下記の内容をコピー件名に貼り付けて返信してください。\r\n"
constexpr const char* kReadHowTo =
    "\x8C\x67\x91\xD1\x82\xA9\x82\xE7\x82\xCC\x93\x60\x8C\xBE\x82\xCC\x8A\xF9\x93\xC7\x82\xCD\x81"
    "\x41\x89\xBA\x8B\x4C\x82\xCC\x93\xE0\x97\x65\x82\xF0\x83\x52\x83\x73\x81\x5B\x8C\x8F\x96\xBC"
    "\x82\xC9\x93\x5C\x82\xE8\x95\x74\x82\xAF\x82\xC4\x95\xD4\x90\x4D\x82\xB5\x82\xC4\x82\xAD\x82"
    "\xBE\x82\xB3\x82\xA2\x81\x42\r\n";
// "既読＋伝言作成 は、下記の内容をコピー件名に貼り付けて返信してください。\r\n"
constexpr const char* kReadAndAnswerHowTo =
    "\x8A\xF9\x93\xC7\x81\x7B\x93\x60\x8C\xBE\x8D\xEC\x90\xAC \x82\xCD\x81\x41\x89\xBA\x8B\x4C\x82"
    "\xCC\x93\xE0\x97\x65\x82\xF0\x83\x52\x83\x73\x81\x5B\x8C\x8F\x96\xBC\x82\xC9\x93\x5C\x82\xE8"
    "\x95\x74\x82\xAF\x82\xC4\x95\xD4\x90\x4D\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "\x42\r\n";
// " ]さんは、下記の伝言を読みました。\r\n"
constexpr const char* kReadHead =
    " ]\x82\xB3\x82\xF1\x82\xCD\x81\x41\x89\xBA\x8B\x4C\x82\xCC\x93\x60\x8C\xBE\x82\xF0\x93\xC7\x82"
    "\xDD\x82\xDC\x82\xB5\x82\xBD\x81\x42\r\n";
// "読んだ時間："
constexpr const char* kReadTime = "\x93\xC7\x82\xF1\x82\xBE\x8E\x9E\x8A\xD4\x81\x46";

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
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        if (!worker.KeepsWorking())
            break;
        worker.SendProgressText(kSendingStatus);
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
    return Digits(timestamp, 0, 4) + kYear + Digits(timestamp, 4, 2) + kMonth + Digits(timestamp, 6, 2) + kDay +
           (spaceAfterDay ? " " : "") + Digits(timestamp, 8, 2) + kHour + Digits(timestamp, 10, 2) + kMinute;
}

FieldMap NewMessageNoticeMail(const FieldMap& settings)
{
    const std::string& kidoku = FieldValue(settings, "mail_ext_kidoku");
    const std::string& writer = FieldValue(settings, "to_name");
    const std::string tag = kTagOpen + FieldValue(settings, "memora_id") + "]";
    std::string body;
    body += "[ " + writer + kNewMessageHead;
    body += kWrittenTime + StoreTimeText(FieldValue(settings, "memora_date"), true) + "\r\n";
    body += kDoubleRule;
    body += FieldValue(settings, "memora") + "\r\n";
    body += kDoubleRule;
    body += kReadHowTo;
    body += kRule;
    body += kidoku + tag + "\r\n";
    body += kRule;
    body += kReadAndAnswerHowTo;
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
    body += "[ " + FieldValue(settings, "to_name") + kReadHead;
    body += kReadTime + StoreTimeText(FieldValue(settings, "ret_read_date"), false) + "\r\n";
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
