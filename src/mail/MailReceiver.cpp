// The mailbox poll and the create and read commands. Texts are Shift_JIS; the readable form stands
// beside each.

#include "mail/MailReceiver.h"

#include "mail/AuthResults.h"
#include "mail/MailLogins.h"
#include "mail/OutgoingMail.h"
#include "mail/PhoneCommands.h"
#include "mail/Replies.h"
#include "protocols/HeaderWords.h"
#include "protocols/MailSecurity.h"
#include "protocols/MailTexts.h"
#include "protocols/MimeMessage.h"
#include "protocols/Pop3Client.h"
#include "runtime/ByteString.h"
#include "runtime/DateTime.h"
#include "runtime/MailDate.h"
#include "runtime/PortNumber.h"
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
    Store().getDefault(settings);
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
    if (!SetPop3Login(context, Store(), client)) {
        SendProgressHide();
        return;
    }
    client.SetSecurity(MailSecurityFromText(FieldValue(context.settings, "mail_pop_security").c_str()));
    if (!context.options.trustLocation.empty()) {
        client.SetTrustLocation(context.options.trustLocation.c_str());
    }
    // A stopping worker is not held by a slow server: what is left waits for the next poll.
    client.SetCancelCheck(context.cancel);
    client.SetResolver(context.options.lookup);
    const int portNumber = ParsePortNumber(port);
    Pop3Result result = client.Open(host.c_str(), portNumber, false);
    if (result == kPop3ApopRefused) {
        client.Quit();
        client.Close();
        result = client.Open(host.c_str(), portNumber, true);
    }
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
        SendProgressText(SjisText(MailText::NewMail));
        const Outcome outcome = HandleMessage(client, i, context, words);
        if (outcome == Outcome::EndPoll) {
            break;
        }
        if (outcome == Outcome::Unusable || outcome == Outcome::Oversize) {
            ReportSkippedMail(host, port, outcome, uid);
        }
        Store().addUID(uid);
    }
    client.Quit();
    SendProgressHide();
}

void CMailReceiver::ReportSkippedMail(const std::string& host, const std::string& port, Outcome outcome,
                                      const std::string& uid)
{
    // The unique id names the mail on the server, so an administrator can find and remove it.
    std::string message = std::string(SjisText(outcome == Outcome::Oversize ? MailText::OversizeMail : MailText::UnreadableMail))
        + " (UIDL " + uid.substr(0, kMaxUidInMessage) + ")";
    Store().setMailError2({.server = host, .port = port, .date = StoreTimestampNow().GetText(), .message = std::move(message)});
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
        return Outcome::Oversize;
    }
    std::string response = client.GetHeaders(number);
    if (client.GetResult() != kPop3Ok) {
        return Outcome::EndPoll;
    }
    const std::string headers = MultiLineContent(std::move(response));
    CMimeMessage header;
    std::string_view body;
    if (headers.empty() || !header.ParseHeaderBlock(headers, true, body)) {
        return Outcome::Unusable;
    }
    const char* from = FirstValue(header, "from");
    if (from == nullptr) {
        return Outcome::Handled;
    }
    std::string address = SenderAddress(from).GetText();
    if (address.empty()) {
        return Outcome::Handled;
    }
    const std::string& trustedAuthserv = FieldValue(context.settings, "mail_trusted_authserv");
    if (!trustedAuthserv.empty()) {
        // With two From fields the provider may have checked the other one.
        if (header.Lookup("from")->GetCount() != 1
            || !VouchesForSender(FieldValues(header, "authentication-results"), trustedAuthserv, address)) {
            return Outcome::Handled;
        }
    }
    std::string senderId;
    if (Store().getFeLiCaIDFromMail(address, senderId) != 0 || senderId.empty()) {
        return Outcome::Handled;
    }
    return CarryOutCommands(client, number, header, senderId, context, words);
}

CMailReceiver::Outcome CMailReceiver::CarryOutCommands(CPop3Client& client, int number, const CMimeMessage& header,
                                                       const std::string& senderId, const DeliveryContext& context,
                                                       const PhoneCommandWords& words)
{
    const char* subjectValue = FirstValue(header, "subject");
    if (subjectValue == nullptr) {
        return Outcome::Handled;
    }
    const CStr subject = DecodeHeaderWords(subjectValue);

    CStrList names;
    bool noticeWanted = true;
    if (ParseCreateCommand(subject, words, names, noticeWanted)) {
        std::string response = client.GetMessage(number);
        if (client.GetResult() != kPop3Ok) {
            return Outcome::EndPoll;
        }
        const std::string message = MultiLineContent(std::move(response));
        if (message.empty()) {
            return Outcome::Unusable;
        }
        CreateFromMail(senderId, names, message, noticeWanted);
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
        const std::string memoraId = numberText.GetText();
        if (IsMessageNumber(numberText) && IsAddressedTo(memoraId, senderId)) {
            MarkRead(memoraId, readTime);
        }
        break;
    }
    }

    if (ContainsWord(subject, words.sentHistory)) {
        SentHistoryReply(Store(), context, senderId);
    }
    if (ContainsWord(subject, words.receivedHistory)) {
        ReceivedHistoryReply(Store(), context, senderId);
    }
    if (ContainsWord(subject, words.nameList)) {
        NameListReply(Store(), context, senderId);
    }
    return Outcome::Handled;
}

void CMailReceiver::CreateFromMail(const std::string& senderId, const CStrList& names, std::string_view messageText,
                                   bool noticeWanted)
{
    std::string body = CMimeMessage::GetTextBody(messageText).GetText();
    if (body.empty()) {
        return;
    }
    CMimeMessage message;
    std::string_view messageBody;
    if (!message.ParseHeaderBlock(messageText, true, messageBody)) {
        return;
    }
    std::string writtenTime = DateStamp(message);
    if (writtenTime.empty()) {
        return;
    }
    for (int i = 0; i < names.GetCount(); ++i) {
        std::string toId;
        if (Store().getFeLiCaIDFromName(names.GetAt(i)->GetText(), toId) == 0 && !toId.empty()) {
            Store().addMemora(senderId, toId, writtenTime, body, noticeWanted);
        }
    }
}

void CMailReceiver::MarkRead(const std::string& memoraId, const std::string& readTime)
{
    Store().readMemora(memoraId, readTime);
}

bool CMailReceiver::IsAddressedTo(const std::string& memoraId, const std::string& userId)
{
    // By recipient, not through the received list: a message the recipient cleared from the
    // screen still gets its read notice when the phone answers it.
    return Store().existRecvMemora(memoraId, userId) == 0;
}
