#pragma once
// The phone command grammar: what a command mail's subject asks for, given the words and
// separators the administrator configured. All texts are Shift_JIS; words are matched at character
// boundaries, exactly (case and full-width/half-width forms are distinct). An empty word disables
// what it stands for. Nothing here talks to the store or the mailbox.

#include "runtime/Str.h"
#include "runtime/StrList.h"

#include <string>

// The configured words and separators ("mail_ext_*", "mail_sep_*" settings).
struct PhoneCommandWords {
    CStr create;          // mail_ext_create
    CStr noNotice;        // mail_ext_ret_nosend
    CStr sepExtra;        // mail_sep_extra: between the command part and the names
    CStr sepUser;         // mail_sep_user: between names
    CStr read;            // mail_ext_kidoku
    CStr sentHistory;     // mail_ext_send
    CStr receivedHistory; // mail_ext_recv
    CStr nameList;        // mail_ext_name

    // True when at least one command word is set, so a poll is worth making.
    [[nodiscard]] bool AnyCommand() const;
};

// The tag the new-message notice puts into its ready-made subjects: "[MEMORA-ID#" n "]".
inline constexpr const char* kMessageTagOpen = "[MEMORA-ID#";
inline constexpr const char* kMessageTagClose = "]";

// True when word is not empty and text holds it at a character boundary.
[[nodiscard]] bool ContainsWord(const CStr& text, const CStr& word);

// The sender address of a "from" value: the text between the first "<" and the next ">" when
// there is a "<" (empty without the ">"), else the whole value; spaces trimmed at both ends.
CStr SenderAddress(const char* fromValue);

// The create command of a subject: the command part before the first sepExtra must hold the create
// word; the names are the rest split at every sepUser, byte for byte, empty pieces kept. False
// (names untouched) when the subject holds no create command or a separator is not configured.
// noticeWanted is false when the command part holds the no-notice word.
[[nodiscard]] bool ParseCreateCommand(const CStr& subject, const PhoneCommandWords& words, CStrList& names,
                                      bool& noticeWanted);

enum class ReadCommand {
    None,       // no read word configured, or the subject does not hold it
    Incomplete, // read word present but no complete tag
    Tagged,     // read word and tag present; numberText holds the tag's text
};

// The read command of a subject; numberText is the text between the first "[MEMORA-ID#" and the
// next "]" (it may be empty or hold other than digits: the caller checks it).
[[nodiscard]] ReadCommand ParseReadCommand(const CStr& subject, const PhoneCommandWords& words, CStr& numberText);

// True for a non-empty text of ASCII digits only.
[[nodiscard]] bool IsMessageNumber(const CStr& text);

// The content of a multi-line POP3 response (TOP or RETR): the status line removed, the text cut
// after the CR LF that precedes the terminating dot line, and the dot that the server put before
// every line beginning with a dot removed. Empty when the response is not a positive, complete one
// or has no content. Bytes in, bytes out: NUL bytes are content like any other.
std::string MultiLineContent(std::string response);
