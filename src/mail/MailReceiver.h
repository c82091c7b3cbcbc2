#pragma once
// CMailReceiver: polls the board's POP3 mailbox every minute and carries out the commands of the
// phone mails it has not taken before: create messages, mark a message read, mail back the
// sender's histories or the name list. Mails stay on the server; each one is taken once, by
// recording its unique id in the store when it has been handled. A mail that cannot be read, or is
// too large to fetch, is recorded as well, with a mail error naming it, so that it never stops the
// polls that follow. A mail whose command could not be written to the store (a full disk) is not
// recorded: a mail error says so and the next poll carries it out again. When even that error, or
// the record of a taken mail, cannot be written, the poll ends there and claims nothing. A mail
// whose handling needs a read that failed (the store locked past its busy wait) ends the poll
// there too, unrecorded, with a mail error when one can be written: "could not read" is never
// taken for "no such user" or "no such message".
//
// A command is acted on only for a sender address that a registered user has. When the setting
// "mail_trusted_authserv" names the mailbox provider's authserv-id, a mail is acted on only when
// that provider's Authentication-Results field vouches for the From domain (AuthResults.h); other
// mails are recorded and ignored.
//
// A mail taken without being acted on (unknown sender, failed sender check, no command word, a
// create naming no user, a history request from an unknown address, too large, unreadable) gets a
// receive log row saying why, so a person whose command did nothing can be told. Such a mail is
// taken only once its row is written; a later poll logs it otherwise.

#include "mail/MailWorker.h"
#include "runtime/StrList.h"
#include "store/RecvLogReason.h"

#include <optional>

#include <string>
#include <string_view>

class CPop3Client;
class CMimeMessage;
struct DeliveryContext;
struct PhoneCommandWords;

class CMailReceiver : public CMailWorker {
public:
    static constexpr std::uint32_t kPeriodMs = 60000;

    CMailReceiver();
    ~CMailReceiver() override;

protected:
    // One poll of the mailbox.
    void DoWork() override;

private:
    enum class Outcome {
        Handled,   // carried out (or ignored for good): record the unique id
        Unusable,  // the mail's content cannot be read: record it, with a mail error naming it
        Oversize,  // larger than the client fetches: record it, with a mail error naming it
        NotStored, // a write it asks for failed: a mail error naming it, and left for the next poll
        ReadFailed, // a read it needs failed: a mail error naming it, and the poll ends before it
        EndPoll,   // the server gave nothing: leave the rest for the next poll
    };
    // What became of a mail claimed by this poll: whether the poll goes on, and whether the mail
    // was recorded as taken (else its claim is given back for a later poll).
    struct ClaimedMailEnd {
        bool pollGoesOn;
        bool recorded;
    };
    // Handles the claimed mail `number` (unique id `uid`) and records its outcome.
    ClaimedMailEnd ActOnClaimedMail(CPop3Client& client, int number, const DeliveryContext& context,
                                    const PhoneCommandWords& words, const std::string& uid);
    // Writes what the outcome asks for: the mail error naming the mailbox (host and port) and the
    // mail, and the record that the mail was taken. False when a write failed: the poll ends.
    bool RecordOutcome(const std::string& host, const std::string& port, Outcome outcome, const std::string& uid);
    Outcome HandleMessage(CPop3Client& client, int number, const DeliveryContext& context, const PhoneCommandWords& words);
    Outcome CarryOutCommands(CPop3Client& client, int number, const CMimeMessage& header, const std::string& senderId,
                             const DeliveryContext& context, const PhoneCommandWords& words);
    // Creates one message per name that is a user's name, from the text body of the whole mail
    // (its Date as the time of writing), all in one write. Nothing when the body is empty or the
    // mail has no readable Date. NotStored when the write failed, ReadFailed when a name could
    // not be looked up.
    Outcome CreateFromMail(const std::string& senderId, const CStrList& names, std::string_view messageText,
                           bool noticeWanted);
    // Marks the message read at readTime (a StoreTimestamp); false when the write failed.
    bool MarkRead(const std::string& memoraId, const std::string& readTime);

    // The mail being handled, as the receive log names it.
    struct MailInHand {
        std::string address;
        std::string subject;  // decoded
        std::optional<RecvLogReason> ignored;
        std::string detail;
        bool mayHaveActed = false;  // other commands of its subject may have been carried out
    };
    // Takes the sender address and the decoded subject from the header.
    void NoteHeader(const CMimeMessage& header);
    // Notes why the mail in hand is not acted on; answers outcome.
    Outcome Ignore(RecvLogReason reason, Outcome outcome = Outcome::Handled, std::string detail = {});
    // Notes the names of a create that are no user's, joined by the separator between users (and a
    // create that names no user at all). False when a name could not be looked up.
    bool NoteUnknownNames(const CStrList& names, const CStr& separator);
    // Writes the receive log row of the mail in hand, if it was ignored. False when the row was
    // due and could not be written.
    bool LogIgnoredMail();

    MailInHand m_inHand;
};
