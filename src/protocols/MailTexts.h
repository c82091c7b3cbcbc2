#pragma once
// The Japanese texts of the mail side in one readable table: written here in UTF-8, handed out in
// Shift_JIS (code page 932), the form the store and the screens take. Each is converted once, at
// its first use; the tests check that every one converts whole.

enum class MailText : int {
    UnreadableMail,  // a received mail whose header block cannot be read
    OversizeMail,    // a received mail larger than the client fetches
    Count
};

// The text in Shift_JIS.
const char* SjisText(MailText text);
// The text as written in the table (UTF-8).
const char* Utf8Text(MailText text);
