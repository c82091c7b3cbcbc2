#pragma once
// CMailReceiver: polls the board's POP3 mailbox every minute and carries out the commands of the
// phone mails it has not taken before: create messages, mark a message read, mail back the
// sender's histories or the name list. Mails stay on the server; each one is taken once, by
// recording its unique id in the store when it has been handled.
//
// A command is acted on only for a sender address that a registered user has. When the setting
// "mail_trusted_authserv" names the mailbox provider's authserv-id, a mail is acted on only when
// that provider's Authentication-Results field vouches for the From domain (AuthResults.h); other
// mails are recorded and ignored.

#include "mail/MailWorker.h"
#include "runtime/StrList.h"

#include <string>

class CPop3Client;
class CMimeMessage;
struct PhoneCommandWords;

class CMailReceiver : public CMailWorker {
public:
    static constexpr std::uint32_t kPeriodMs = 60000;

    CMailReceiver();
    ~CMailReceiver() override;

    // Creates one message per name that is a user's name, from the text body of the whole mail
    // (its Date as the time of writing). Nothing when the body is empty or the mail has no
    // readable Date.
    void CreateFromMail(const std::string& senderId, const CStrList& names, const char* messageText,
                        bool noticeWanted);
    // Marks the message read at readTime (a StoreTimestamp).
    void MarkRead(const std::string& memoraId, const std::string& readTime);

protected:
    // One poll of the mailbox.
    void DoWork() override;

private:
    enum class Outcome {
        Record,    // handled (or ignored for good): record the unique id
        Skip,      // not recorded: looked at again at the next poll
        EndPoll,   // the server gave nothing: leave the rest for the next poll
    };
    Outcome HandleMessage(CPop3Client& client, int number, const PhoneCommandWords& words,
                          const std::string& trustedAuthserv);
    Outcome CarryOutCommands(CPop3Client& client, int number, const CMimeMessage& header,
                             const std::string& senderId, const PhoneCommandWords& words);
    // True when the message is addressed to userId.
    bool IsAddressedTo(const std::string& memoraId, const std::string& userId);
};
