#pragma once
// The two notice workers. CNewMessageNotifier mails each recipient of a new message a notice with
// the text and two ready-made reply subjects; CReadNotifier mails a writer who asked for it a notice
// once the recipient has read the message. Both run the same pass every second over their queue
// of due rows, write each outcome back to the row, record failures as mail errors and, when the
// setting "mail_resend" is exactly "true", try a failed notice again ten minutes later.

#include "mail/MailWorker.h"
#include "store/FieldMap.h"

#include <string>

// "YYYY年MM月DD日 hh時mm分" of a StoreTimestamp (leading zeros kept, seconds dropped); without the
// space after 日 when spaceAfterDay is false. Missing digits stay missing.
std::string StoreTimeText(const std::string& timestamp, bool spaceAfterDay);

// The mail fields ("recv_name", "recv_mail", "body", "title") of one notice, from the settings
// merged with one due row.
FieldMap NewMessageNoticeMail(const FieldMap& settings);
FieldMap ReadNoticeMail(const FieldMap& settings);

class CNewMessageNotifier : public CMailWorker {
public:
    ~CNewMessageNotifier() override;

protected:
    void DoWork() override;
};

class CReadNotifier : public CMailWorker {
public:
    ~CReadNotifier() override;

protected:
    void DoWork() override;
};
