// The mailbox poll and the create and read commands. Texts are Shift_JIS; the readable form stands
// beside each.

#include "mail/MailReceiver.h"

#include "mail/AuthResults.h"
#include "mail/MailLogins.h"
#include "mail/Mailbox.h"
#include "mail/OutgoingMail.h"
#include "mail/PhoneCommands.h"
#include "mail/Replies.h"
#include "protocols/HeaderWords.h"
#include "protocols/MailTexts.h"
#include "protocols/MimeMessage.h"
#include "protocols/Pop3Client.h"
#include "runtime/ByteString.h"
#include "runtime/DateTime.h"
#include "runtime/MailDate.h"
#include "store/DataStore.h"
#include "store/FieldMap.h"

#include <string_view>
#include <utility>
#include <vector>

namespace {

// Progress goes to the window at most every few percent: a mailbox of 10,000 taken mails would
// otherwise send tens of thousands of messages per poll.
constexpr int kProgressStepPercent = 2;

class ProgressSteps {
public:
    // True for the first and last position and whenever the share has grown by a step since the
    // last true.
    bool Due(int position, int count)
    {
        const long long percent = count > 0 ? 100LL * position / count : 100;
        if (m_shown >= 0 && position != count && percent < m_shown + kProgressStepPercent) {
            return false;
        }
        m_shown = percent;
        return true;
    }

private:
    long long m_shown = -1;
};

// POP3 unique ids are at most 70 characters; a longer one is cut in the error text.
constexpr std::size_t kMaxUidInMessage = 70;

CStr Setting(const FieldMap& settings, const char* key)
{
    return CStr(FieldValue(settings, key).c_str());
}

PhoneCommandWords ReadWords(const FieldMap& settings)
{
    PhoneCommandWords words;
    words.create = Setting(settings, "mail_ext_create");
    words.noNotice = Setting(settings, "mail_ext_ret_nosend");
    words.sepExtra = Setting(settings, "mail_sep_extra");
    words.sepUser = Setting(settings, "mail_sep_user");
    words.read = Setting(settings, "mail_ext_kidoku");
    words.sentHistory = Setting(settings, "mail_ext_send");
    words.receivedHistory = Setting(settings, "mail_ext_recv");
    words.nameList = Setting(settings, "mail_ext_name");
    return words;
}

// The first value of a header field, or null when the field is absent.
const char* FirstValue(const CMimeMessage& message, const char* name)
{
    const CStrList* values = message.Lookup(name);
    const CStr* first = values != nullptr ? values->GetAt(0) : nullptr;
    return first != nullptr ? first->GetText() : nullptr;
}

// The "date" field as a StoreTimestamp on the local clock; empty when the field is absent or no
// date can be read from it (a time that cannot be known is treated like a missing one).
std::string DateStamp(const CMimeMessage& message)
{
    const char* value = FirstValue(message, "date");
    if (value == nullptr) {
        return std::string();
    }
    const CDateTime date = MailDateToLocal(value);
    if (date.GetValue() == 0) {
        return std::string();
    }
    return date.Format(kStoreTimestampFormat).GetText();
}

// True when the subject asks for a history or the name list.
bool AsksForReply(const CStr& subject, const PhoneCommandWords& words)
{
    return ContainsWord(subject, words.sentHistory) || ContainsWord(subject, words.receivedHistory)
        || ContainsWord(subject, words.nameList);
}

std::vector<std::string> FieldValues(const CMimeMessage& message, const char* name)
{
    std::vector<std::string> result;
    if (const CStrList* values = message.Lookup(name)) {
        for (int i = 0; i < values->GetCount(); ++i) {
            result.emplace_back(values->GetAt(i)->GetText());
        }
    }
    return result;
}

} // namespace

CMailReceiver::CMailReceiver()
{
    SetPeriod(kPeriodMs);
}

CMailReceiver::~CMailReceiver()
{
    // DoWork belongs to this class: the thread must end before this part of the object does.
    Stop();
}

void CMailReceiver::DoWork()
{
    FieldMap settings;
    if (Store().getDefault(settings) == kStoreReadFailed) {
        return;
    }
    const DeliveryContext context = MakeDeliveryContext(*this, std::move(settings));
    const std::string& host = FieldValue(context.settings, "mail_pop_ip");
    const std::string& port = FieldValue(context.settings, "mail_pop_port");
    const PhoneCommandWords words = ReadWords(context.settings);
    if (host.empty() || port.empty() || !words.AnyCommand()) {
        return;
    }
    SendProgressText(SjisText(MailText::CheckingMail));
    SendProgressShow(0, 1);

    CPop3Client client;
    // The login the settings choose (a token one may find no token, which it has recorded).
    if (!SetPop3Login(context, Store(), client)) {
        SendProgressHide();
        return;
    }
    const Pop3Result result = OpenMailbox(client, context);
    if (result != kPop3Ok) {
        std::string message = Pop3ResultMessage(result);
        if (result == kPop3TokenRejected) {
            message += " (" + client.GetTokenFailure() + ")";
        }
        Store().setMailError2({.server = host, .port = port, .date = StoreTimestampNow().GetText(), .message = message});
        SendProgressHide();
        return;
    }

    const int count = client.GetMessageCount();
    // The listing's progress, at most every few percent; its ids go to the store as one text, in
    // the form the client already keeps them.
    ProgressSteps listing;
    for (int i = 1; i <= count && IsRunning(); ++i) {
        if (listing.Due(i, count)) {
            SendProgressShow(i, count);
        }
    }
    std::string remaining;
    Store().existUIDList(client.GetUIDList(), remaining);
    // One line per listed mail, empty for a mail taken before.
    std::string_view newIds(remaining);

    ProgressSteps receiving;
    for (int i = 1; i <= count; ++i) {
        if (!KeepsWorking()) {
            break;
        }
        if (receiving.Due(i, count)) {
            SendProgressText(SjisText(MailText::ReceivingMail));
            SendProgressShow(i, count);
        }
        const std::size_t lineEnd = newIds.find("\r\n");
        std::string uid(newIds.substr(0, lineEnd));
        newIds.remove_prefix(lineEnd == std::string_view::npos ? newIds.size() : lineEnd + 2);
        if (uid.empty()) {
            continue;
        }
        // Taken by a unique insert before it is acted on, so that a mail another board's poll took
        // meanwhile is not acted on twice; a mail not recorded as taken goes back to a later poll.
        if (Store().claimUID(uid, ClaimEnd()) != 0) {
            continue;
        }
        const ClaimedMailEnd end = ActOnClaimedMail(client, i, context, words, uid);
        if (!end.recorded) {
            Store().releaseUID(uid);
        }
        if (!end.pollGoesOn) {
            break;
        }
    }
    client.Quit();
    SendProgressHide();
}

CMailReceiver::ClaimedMailEnd CMailReceiver::ActOnClaimedMail(CPop3Client& client, int number,
                                                              const DeliveryContext& context,
                                                              const PhoneCommandWords& words, const std::string& uid)
{
    const std::string& host = FieldValue(context.settings, "mail_pop_ip");
    const std::string& port = FieldValue(context.settings, "mail_pop_port");
    SendProgressText(SjisText(MailText::NewMail));
    m_inHand = MailInHand{};
    const Outcome outcome = HandleMessage(client, number, context, words);
    if (outcome == Outcome::EndPoll) {
        return {.pollGoesOn = false, .recorded = false};
    }
    // Not even a receive log row: the poll that can read acts on the mail and logs it then.
    if (outcome == Outcome::ReadFailed) {
        RecordOutcome(host, port, outcome, uid);
        return {.pollGoesOn = false, .recorded = false};
    }
    // An ignored mail whose log row is lost stays untaken, so the next poll writes the row; the
    // store takes no writes now, so the poll ends here as for any lost write.
    if ((!LogIgnoredMail() && !m_inHand.mayHaveActed) || !RecordOutcome(host, port, outcome, uid)) {
        return {.pollGoesOn = false, .recorded = false};
    }
    // Not done: a later poll tries it again.
    return {.pollGoesOn = true, .recorded = outcome != Outcome::NotStored};
}

bool CMailReceiver::RecordOutcome(const std::string& host, const std::string& port, Outcome outcome,
                                  const std::string& uid)
{
    if (outcome != Outcome::Handled) {
        const MailText text = outcome == Outcome::Oversize ? MailText::OversizeMail
            : outcome == Outcome::Unusable                 ? MailText::UnreadableMail
            : outcome == Outcome::ReadFailed               ? MailText::UnreadStoreMail
                                                           : MailText::UnstoredMail;
        // The unique id names the mail on the server, so an administrator can find and remove it.
        std::string message = std::string(SjisText(text)) + " (UIDL " + uid.substr(0, kMaxUidInMessage) + ")";
        // A skipped mail whose error is lost would be skipped without a trace: it stays untaken.
        if (Store().setMailError2(
                {.server = host, .port = port, .date = StoreTimestampNow().GetText(), .message = std::move(message)})
            != 0) {
            return false;
        }
        if (outcome == Outcome::NotStored) {
            return true;
        }
        // A read that failed is most likely to fail for the mails after it as well.
        if (outcome == Outcome::ReadFailed) {
            return false;
        }
    }
    // A mail carried out but not recorded is carried out again by the next poll; ending this one
    // keeps that to the one mail while the store takes no writes.
    return Store().addUID(uid) == 0;
}

CMailReceiver::Outcome CMailReceiver::HandleMessage(CPop3Client& client, int number, const DeliveryContext& context,
                                                    const PhoneCommandWords& words)
{
    // Sized before it is fetched: a mail the client would refuse must not stop every later poll.
    const long long size = client.GetSize(number);
    if (size < 0) {
        return Outcome::EndPoll;
    }
    if (size > kPop3MaxMailBytes) {
        // Its header names the sender in the receive log; the mail itself is never fetched.
        const std::string oversizeHeaders = MultiLineContent(client.GetHeaders(number));
        CMimeMessage oversizeHeader;
        std::string_view oversizeBody;
        if (!oversizeHeaders.empty() && oversizeHeader.ParseHeaderBlock(oversizeHeaders, true, oversizeBody)) {
            NoteHeader(oversizeHeader);
        }
        return Ignore(RecvLogReason::Oversize, Outcome::Oversize);
    }
    std::string response = client.GetHeaders(number);
    if (client.GetResult() != kPop3Ok) {
        return Outcome::EndPoll;
    }
    const std::string headers = MultiLineContent(std::move(response));
    CMimeMessage header;
    std::string_view body;
    if (headers.empty() || !header.ParseHeaderBlock(headers, true, body)) {
        return Ignore(RecvLogReason::Unreadable, Outcome::Unusable);
    }
    NoteHeader(header);
    const char* from = FirstValue(header, "from");
    if (from == nullptr) {
        return Ignore(RecvLogReason::UnknownSender);
    }
    std::string address = SenderAddress(from).GetText();
    if (address.empty()) {
        return Ignore(RecvLogReason::UnknownSender);
    }
    const std::string& trustedAuthserv = FieldValue(context.settings, "mail_trusted_authserv");
    if (!trustedAuthserv.empty()) {
        // With two From fields the provider may have checked the other one.
        const std::vector<std::string> results = FieldValues(header, "authentication-results");
        if (header.Lookup("from")->GetCount() != 1) {
            return Ignore(RecvLogReason::SenderCheckFailed, Outcome::Handled, "2 From fields");
        }
        if (!VouchesForSender(results, trustedAuthserv, address)) {
            return Ignore(RecvLogReason::SenderCheckFailed, Outcome::Handled, TrustedVerdict(results, trustedAuthserv));
        }
    }
    std::string senderId;
    const int sender = Store().getFeLiCaIDFromMail(address, senderId);
    if (sender == kStoreReadFailed) {
        return Outcome::ReadFailed;
    }
    if (sender != 0 || senderId.empty()) {
        const bool asksForReply = AsksForReply(CStr(m_inHand.subject.c_str()), words);
        return Ignore(asksForReply ? RecvLogReason::HistoryFromUnknown : RecvLogReason::UnknownSender);
    }
    return CarryOutCommands(client, number, header, senderId, context, words);
}

CMailReceiver::Outcome CMailReceiver::CarryOutCommands(CPop3Client& client, int number, const CMimeMessage& header,
                                                       const std::string& senderId, const DeliveryContext& context,
                                                       const PhoneCommandWords& words)
{
    const char* subjectValue = FirstValue(header, "subject");
    if (subjectValue == nullptr) {
        return Ignore(RecvLogReason::NoCommand);
    }
    const CStr subject = DecodeHeaderWords(subjectValue);

    CStrList names;
    bool noticeWanted = true;
    const bool creates = ParseCreateCommand(subject, words, names, noticeWanted);
    CStr readNumber;
    if (!creates && ParseReadCommand(subject, words, readNumber) == ReadCommand::None && !AsksForReply(subject, words)) {
        return Ignore(RecvLogReason::NoCommand);
    }
    if (creates) {
        if (!NoteUnknownNames(names, words.sepUser)) {
            return Outcome::ReadFailed;
        }
        std::string response = client.GetMessage(number);
        if (client.GetResult() != kPop3Ok) {
            return Outcome::EndPoll;
        }
        const std::string message = MultiLineContent(std::move(response));
        if (message.empty()) {
            return Ignore(RecvLogReason::Unreadable, Outcome::Unusable);
        }
        const Outcome created = CreateFromMail(senderId, names, message, noticeWanted);
        if (created != Outcome::Handled) {
            return created;
        }
    }

    CStr numberText;
    switch (ParseReadCommand(subject, words, numberText)) {
    case ReadCommand::None:
        break;
    case ReadCommand::Incomplete:
        return Outcome::Handled;
    case ReadCommand::Tagged: {
        const std::string readTime = DateStamp(header);
        if (readTime.empty()) {
            return Outcome::Handled;
        }
        if (!IsMessageNumber(numberText)) {
            break;
        }
        const std::string memoraId = numberText.GetText();
        // By recipient, not through the received list: a message the recipient cleared from the
        // screen still gets its read notice when the phone answers it.
        const int addressed = Store().existRecvMemora(memoraId, senderId);
        if (addressed == kStoreReadFailed) {
            return Outcome::ReadFailed;
        }
        if (addressed == 0 && !MarkRead(memoraId, readTime)) {
            return Outcome::NotStored;
        }
        break;
    }
    }

    // Each reply is sent, or its failure recorded; a failure that cannot be recorded leaves the
    // mail for the next poll, which answers it again, and so does a reply whose rows could not be
    // read (an empty list would be a wrong answer).
    using Reply = ReplyOutcome (*)(CWorkerStore&, const DeliveryContext&, const std::string&);
    const std::pair<const CStr*, Reply> replies[] = {
        {&words.sentHistory, &SentHistoryReply},
        {&words.receivedHistory, &ReceivedHistoryReply},
        {&words.nameList, &NameListReply},
    };
    bool recorded = true;
    for (const auto& [word, reply] : replies) {
        if (!ContainsWord(subject, *word)) {
            continue;
        }
        const ReplyOutcome outcome = reply(Store(), context, senderId);
        if (outcome == ReplyOutcome::StoreUnread) {
            return Outcome::ReadFailed;
        }
        recorded = outcome == ReplyOutcome::Answered && recorded;
    }
    return recorded ? Outcome::Handled : Outcome::NotStored;
}

CMailReceiver::Outcome CMailReceiver::CreateFromMail(const std::string& senderId, const CStrList& names,
                                                     std::string_view messageText, bool noticeWanted)
{
    std::string body = CMimeMessage::GetTextBody(messageText).GetText();
    if (body.empty()) {
        return Outcome::Handled;
    }
    CMimeMessage message;
    std::string_view messageBody;
    if (!message.ParseHeaderBlock(messageText, true, messageBody)) {
        return Outcome::Handled;
    }
    std::string writtenTime = DateStamp(message);
    if (writtenTime.empty()) {
        return Outcome::Handled;
    }
    std::vector<std::string> toIds;
    for (int i = 0; i < names.GetCount(); ++i) {
        std::string toId;
        const int found = Store().getFeLiCaIDFromName(names.GetAt(i)->GetText(), toId);
        if (found == kStoreReadFailed) {
            return Outcome::ReadFailed;
        }
        if (found == 0 && !toId.empty()) {
            toIds.push_back(std::move(toId));
        }
    }
    // In one write: a mail left for the next poll must not find some of its messages there already.
    return toIds.empty() || Store().addMemoraToAll(senderId, toIds, writtenTime, body, noticeWanted) == 0
        ? Outcome::Handled
        : Outcome::NotStored;
}

bool CMailReceiver::MarkRead(const std::string& memoraId, const std::string& readTime)
{
    return Store().readMemora(memoraId, readTime) == 0;
}

void CMailReceiver::NoteHeader(const CMimeMessage& header)
{
    if (const char* from = FirstValue(header, "from")) {
        m_inHand.address = SenderAddress(from).GetText();
    }
    if (const char* subject = FirstValue(header, "subject")) {
        m_inHand.subject = DecodeHeaderWords(subject).GetText();
    }
}

CMailReceiver::Outcome CMailReceiver::Ignore(RecvLogReason reason, Outcome outcome, std::string detail)
{
    m_inHand.ignored = reason;
    m_inHand.detail = std::move(detail);
    m_inHand.mayHaveActed = false;
    return outcome;
}

bool CMailReceiver::NoteUnknownNames(const CStrList& names, const CStr& separator)
{
    std::string unknown;
    int known = 0;
    for (int i = 0; i < names.GetCount(); ++i) {
        const std::string name = names.GetAt(i)->GetText();
        std::string userId;
        const int found = Store().getFeLiCaIDFromName(name, userId);
        if (found == kStoreReadFailed) {
            return false;
        }
        if (found == 0 && !userId.empty()) {
            ++known;
        } else if (!name.empty()) {  // an empty piece (a separator too many) names nobody
            unknown += (unknown.empty() ? "" : separator.GetText()) + name;
        }
    }
    if (!unknown.empty() || known == 0) {
        Ignore(RecvLogReason::UnknownNames, Outcome::Handled, std::move(unknown));
        // The names that are users get their message, and the subject's other commands still run.
        m_inHand.mayHaveActed = true;
    }
    return true;
}

bool CMailReceiver::LogIgnoredMail()
{
    if (!m_inHand.ignored) {
        return true;
    }
    return Store().addRecvLog({.date = StoreTimestampNow().GetText(),
                               .address = m_inHand.address,
                               .subject = m_inHand.subject,
                               .reason = *m_inHand.ignored,
                               .detail = m_inHand.detail})
        == 0;
}
