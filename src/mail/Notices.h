#pragma once
// The two notice workers. CNewMessageNotifier mails each recipient of a new message a notice with
// the text and two ready-made reply subjects; CReadNotifier mails a writer who asked for it a notice
// once the recipient has read the message. Both run the same pass every second over their queue
// of due rows, write each outcome back to the row, record failures as mail errors and, when the
// setting "mail_resend" is exactly "true", try a failed notice again ten minutes later.
//
// An outcome the store does not take (a full disk, a lock held too long) leaves its row due. The
// worker keeps that outcome and writes it again at the start of each pass, and sends nothing more
// for the row meanwhile: a notice that went out is not sent again every second because its state
// could not be written, and a failure is never given up without its mail error. The kept outcomes
// live as long as the worker; one the store never took before the worker ended leaves its row due,
// so that notice may go out a second time from the next idle window (at least once, never lost).

#include "mail/MailWorker.h"
#include "store/FieldMap.h"

#include <optional>
#include <string>
#include <vector>

// "YYYY年MM月DD日 hh時mm分" of a StoreTimestamp (leading zeros kept, seconds dropped); without the
// space after 日 when spaceAfterDay is false. Missing digits stay missing.
std::string StoreTimeText(const std::string& timestamp, bool spaceAfterDay);

// The mail fields ("recv_name", "recv_mail", "body", "title") of one notice, from the settings
// merged with one due row.
FieldMap NewMessageNoticeMail(const FieldMap& settings);
FieldMap ReadNoticeMail(const FieldMap& settings);

// The outcome of one notice as it is written back: the mail error first (for a failed notice),
// then the row's new state and time.
// (The empty initializers let callers name only the fields they set.)
struct NoticeOutcome {
    std::string memoraId{};
    std::optional<MailErrorRecord> error{};
    int (CWorkerStore::*state)(const std::string& memoraId, const std::string& time) = nullptr;
    std::string time{};
};

class CNewMessageNotifier : public CMailWorker {
public:
    ~CNewMessageNotifier() override;

protected:
    void DoWork() override;
    const char* IdlePoll() const override;

private:
    std::vector<NoticeOutcome> m_unwritten;  // worker's thread only
};

class CReadNotifier : public CMailWorker {
public:
    ~CReadNotifier() override;

protected:
    void DoWork() override;
    const char* IdlePoll() const override;

private:
    std::vector<NoticeOutcome> m_unwritten;  // worker's thread only
};
