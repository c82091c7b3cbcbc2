#include "mail/Notices.h"

#include "mail/MailLogins.h"
#include "mail/OutgoingMail.h"
#include "protocols/MailTexts.h"
#include "protocols/SmtpClient.h"
#include "runtime/DateTime.h"
#include "store/StoreRequests.h"

#include <algorithm>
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
    const char* dueRequest;  // the store request behind `due`
    int (CWorkerStore::*sent)(const std::string&, const std::string&);
    int (CWorkerStore::*skip)(const std::string&, const std::string&);
    int (CWorkerStore::*resend)(const std::string&, const std::string&);
    int (CWorkerStore::*claim)(const std::string&, const std::string&);
    const char* errorKind;
    FieldMap (*mail)(const FieldMap& merged);
};

constexpr NoticeQueue kNewMessageQueue{&CWorkerStore::getSendWMemora, "getSendWMemora", &CWorkerStore::sendWMemora, &CWorkerStore::skipWMemora,
                                       &CWorkerStore::resendWMemora, &CWorkerStore::claimWMemora, "2", NewMessageNoticeMail};
constexpr NoticeQueue kReadQueue{&CWorkerStore::getSendMemora, "getSendMemora", &CWorkerStore::sendMemora, &CWorkerStore::skipMemora,
                                 &CWorkerStore::resendMemora, &CWorkerStore::claimMemora, "3", ReadNoticeMail};

// The outcome of one row, with the time taken for that row.
NoticeOutcome OutcomeOf(const NoticeQueue& queue, const FieldMap& settings, const FieldMap& row, int result,
                        const std::string& serverLine, CDateTime now)
{
    NoticeOutcome outcome{.memoraId = FieldValue(row, "memora_id"), .time = now.Format(kStoreTimestampFormat).GetText()};
    if (result == 0) {
        outcome.state = queue.sent;
        return outcome;
    }
    outcome.error = MailErrorRecord{.kind = queue.errorKind,
                                    .memoraId = outcome.memoraId,
                                    .userId = FieldValue(row, "user_id"),
                                    .address = FieldValue(row, "from_mail"),
                                    .server = FieldValue(settings, "mail_smtp_ip"),
                                    .port = FieldValue(settings, "mail_smtp_port"),
                                    .date = outcome.time,
                                    .message = MailErrorText(result, serverLine)};
    if (FieldValue(settings, "mail_resend") == "true") {
        DateSpan delay;
        delay.minutes = kResendDelayMinutes;
        outcome.state = queue.resend;
        outcome.time = now.Add(delay).Format(kStoreTimestampFormat).GetText();
    } else {
        outcome.state = queue.skip;
    }
    return outcome;
}

// Writes what is left of the outcome; true when all of it is written. The mail error goes first:
// a notice given up without it could never be found and resent from the mail error list.
bool WriteOutcome(CWorkerStore& store, NoticeOutcome& outcome)
{
    if (outcome.error) {
        if (store.setMailError(*outcome.error) != 0) {
            return false;
        }
        outcome.error.reset();
    }
    return (store.*outcome.state)(outcome.memoraId, outcome.time) == 0;
}

bool IsUnwritten(const std::vector<NoticeOutcome>& unwritten, const std::string& memoraId)
{
    return std::any_of(unwritten.begin(), unwritten.end(),
                       [&memoraId](const NoticeOutcome& outcome) { return outcome.memoraId == memoraId; });
}

// One pass over the queue's due rows, after the outcomes of earlier passes that the store did not
// take. A stop request, the loss of the window or an outcome the store does not take ends it
// before the next row; rows not reached stay due. With no due rows it sends no progress at all.
void RunNoticePass(CMailWorker& worker, const NoticeQueue& queue, std::vector<NoticeOutcome>& unwritten)
{
    CWorkerStore& store = worker.Store();
    std::erase_if(unwritten, [&store](NoticeOutcome& outcome) { return WriteOutcome(store, outcome); });
    RowList rows;
    if (!worker.TakeFoundRows(rows))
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
        if (IsUnwritten(unwritten, FieldValue(row, "memora_id"))) {
            continue;  // sent or failed already; only its outcome is still to be written
        }
        if (FieldValue(row, "from_mail").empty()) {
            // No address: given up at once, without an error record.
            (store.*queue.skip)(FieldValue(row, "memora_id"), now.Format(kStoreTimestampFormat).GetText());
            continue;
        }
        // Claimed before it goes: a notice another board has claimed, sent or given up meanwhile
        // is not sent again from this pass's list; one whose claim could not be written stays
        // due for a later pass.
        if ((store.*queue.claim)(FieldValue(row, "memora_id"), worker.ClaimEnd()) != 0) {
            continue;
        }
        FieldMap merged = context.settings;
        for (const auto& [key, value] : row)
            merged[key] = value;
        std::string serverLine;
        const int result = ComposeAndSend(context, queue.mail(merged), &serverLine);
        NoticeOutcome outcome = OutcomeOf(queue, context.settings, row, result, serverLine, now);
        if (!WriteOutcome(store, outcome)) {
            unwritten.push_back(std::move(outcome));
            break;
        }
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
    RunNoticePass(*this, kNewMessageQueue, m_unwritten);
}

const char* CNewMessageNotifier::IdlePoll() const
{
    return m_unwritten.empty() ? kNewMessageQueue.dueRequest : nullptr;
}

CReadNotifier::~CReadNotifier()
{
    Stop();
}

void CReadNotifier::DoWork()
{
    RunNoticePass(*this, kReadQueue, m_unwritten);
}

const char* CReadNotifier::IdlePoll() const
{
    return m_unwritten.empty() ? kReadQueue.dueRequest : nullptr;
}
