#pragma once
// The answers to the history and name-list commands of a phone: the user's written messages, the
// messages addressed to the user, and the list of all user names, each mailed to the address the
// user is registered with (never to the address the command came from). Built and sent on the
// receiver's thread during its poll; a failed reply becomes a mail error record and is not retried.

#include "mail/OutgoingMail.h"
#include "mail/WorkerStore.h"
#include "store/FieldMap.h"

#include <string>

enum class HistoryKind {
    Sent,     // the user's written messages; "user_name" of a row is the recipient
    Received, // the messages addressed to the user; "user_name" of a row is the writer
};

// The body of a history reply: per row the time of writing, the other party, the message and a
// rule of 42 hyphens. Empty for no rows.
std::string BuildHistoryBody(const RowList& rows, HistoryKind kind);

// The body of the name-list reply: every "user_name", one per line.
std::string BuildNameListBody(const RowList& rows);

enum class ReplyOutcome {
    Answered,    // sent, or its failure recorded
    Unrecorded,  // the reply failed and its mail error could not be written either
    StoreUnread, // a read the reply needs failed: nothing was sent, so no empty list goes out
};

// Each sends one reply to userId's registered address; a failure is recorded with its kind
// ("4" sent history, "5" received history, "6" name list).
ReplyOutcome SentHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId);
ReplyOutcome ReceivedHistoryReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId);
ReplyOutcome NameListReply(CWorkerStore& store, const DeliveryContext& context, const std::string& userId);
