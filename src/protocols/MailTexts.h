#pragma once
// The Japanese texts of the mail side in one readable table: written here in UTF-8, handed out in
// Shift_JIS (code page 932), the form the store, the screens and the mail bodies take. Each is
// converted once, at its first use; the tests check that every one converts whole.

enum class MailText : int {
    // Received mails the poll records as taken without using them.
    UnreadableMail,
    OversizeMail,
    // A received mail whose command could not be stored; it is carried out at a later poll.
    UnstoredMail,
    // A received mail whose command needed a read that failed; carried out at a later poll.
    UnreadStoreMail,

    // Outcomes of a POP3 or SMTP session, as the error records show them.
    Sent,
    CannotConnect,
    CannotSend,
    CannotReceive,
    TlsFailed,
    ReceiveLoginFailed,
    ListFailed,
    ContentFailed,
    NoServerReply,
    SendLoginFailed,
    SenderRefused,
    RecipientRefused,
    BodyRefused,
    QuitRefused,
    TokenNeedsTls,
    TokenLoginNotOffered,
    TokenUnavailable,
    SignInNeeded,

    // Progress shown on the idle screens while the workers run.
    CheckingMail,
    ReceivingMail,
    NewMail,
    SendingMail,

    // Parts of the notice mails. The heads follow "[ " and the writer's name; the lines that end
    // in CR LF are whole body lines.
    Year,
    Month,
    Day,
    Hour,
    Minute,
    NewMessageHead,
    WrittenTime,
    ReadHowTo,
    ReadAndAnswerHowTo,
    ReadHead,
    ReadTime,

    // Titles of the replies to a phone's history and name-list commands, and the line heads of a
    // history (after "[" and the other party's name).
    SentListTitle,
    SentListParty,
    ReceivedListTitle,
    ReceivedListParty,
    NameListTitle,

    Count
};

// The text in Shift_JIS.
const char* SjisText(MailText text);
// The text as written in the table (UTF-8).
const char* Utf8Text(MailText text);
