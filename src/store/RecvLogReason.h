#pragma once
// Why the mailbox poll took a phone mail and did nothing with it: the "reason" of a receive log row,
// stored as the number's text ("1" to "7"). The poll writes it, the receive log screen names it.

enum class RecvLogReason : int {
    UnknownSender = 1,       // no user has the From address (or the mail has none)
    SenderCheckFailed = 2,   // the trusted provider did not vouch for the From domain
    NoCommand = 3,           // a user's mail whose subject holds no command word
    UnknownNames = 4,        // a create naming someone who is no user (detail: the names)
    HistoryFromUnknown = 5,  // a history or name-list request from an address no user has
    Oversize = 6,            // larger than the poll fetches
    Unreadable = 7,          // NUL bytes, broken header or MIME structure
};
