// Reading phone command subjects and POP3 multi-line responses.

#include "mail/PhoneCommands.h"

#include "runtime/TokenStr.h"

#include <cstring>
#include <string>
#include <string_view>

bool PhoneCommandWords::AnyCommand() const
{
    return !create.IsEmpty() || !read.IsEmpty() || !sentHistory.IsEmpty() || !receivedHistory.IsEmpty()
        || !nameList.IsEmpty();
}

bool ContainsWord(const CStr& text, const CStr& word)
{
    return !word.IsEmpty() && text.Find(word) >= 0;
}

CStr SenderAddress(const char* fromValue)
{
    CStr address(fromValue);
    const int open = address.Find("<");
    if (open >= 0) {
        CStr rest = address.Mid(open + 1);
        const int close = rest.Find(">");
        address = close >= 0 ? rest.Left(close) : CStr();
    }
    // Tabs and line ends count as spaces: a folded From value may keep them.
    address.Trim(" \t\r\n");
    return address;
}

bool ParseCreateCommand(const CStr& subject, const PhoneCommandWords& words, CStrList& names, bool& noticeWanted)
{
    if (words.create.IsEmpty() || words.sepExtra.IsEmpty() || words.sepUser.IsEmpty()) {
        return false;
    }
    const int separator = subject.Find(words.sepExtra);
    if (separator < 0) {
        return false;
    }
    const CStr commandPart = subject.Left(separator);
    if (!ContainsWord(commandPart, words.create)) {
        return false;
    }
    const CTokenStr namePart(subject.Mid(separator + words.sepExtra.GetCharLength()));
    namePart.SplitBytes(names, words.sepUser, words.sepUser.GetLength());
    noticeWanted = !ContainsWord(commandPart, words.noNotice);
    return true;
}

ReadCommand ParseReadCommand(const CStr& subject, const PhoneCommandWords& words, CStr& numberText)
{
    if (!ContainsWord(subject, words.read)) {
        return ReadCommand::None;
    }
    const int open = subject.Find(kMessageTagOpen);
    if (open < 0) {
        return ReadCommand::Incomplete;
    }
    const CStr rest = subject.Mid(open + CStr(kMessageTagOpen).GetCharLength());
    const int close = rest.Find(kMessageTagClose);
    if (close < 0) {
        return ReadCommand::Incomplete;
    }
    numberText = rest.Left(close);
    return ReadCommand::Tagged;
}

bool IsMessageNumber(const CStr& text)
{
    if (text.IsEmpty()) {
        return false;
    }
    for (const char* p = text.GetText(); *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

std::string MultiLineContent(std::string response)
{
    // CR, LF and "." are never the second byte of a Shift_JIS character, so the response is
    // searched byte by byte. The content is moved to the front of the response's own storage, so
    // a large mail is never held twice.
    const std::string_view text(response);
    if (!text.starts_with("+OK")) {
        return std::string();
    }
    const std::size_t statusEnd = text.find("\r\n");
    if (statusEnd == std::string_view::npos) {
        return std::string();
    }
    const std::size_t contentBegin = statusEnd + 2;
    if (text.substr(contentBegin, 3) == ".\r\n") {
        return std::string(); // nothing between the status line and the end mark
    }
    const std::size_t end = text.find("\r\n.\r\n", contentBegin);
    if (end == std::string_view::npos) {
        return std::string();
    }
    const std::size_t contentEnd = end + 2;

    // Undo the server's dot stuffing: a line that begins with a dot was sent with one more.
    std::size_t out = 0;
    std::size_t lineStart = contentBegin;
    while (lineStart < contentEnd) {
        std::size_t lineEnd = text.find("\r\n", lineStart);
        lineEnd = lineEnd == std::string_view::npos || lineEnd + 2 > contentEnd ? contentEnd : lineEnd + 2;
        const std::size_t from = text[lineStart] == '.' ? lineStart + 1 : lineStart;
        std::memmove(response.data() + out, response.data() + from, lineEnd - from);
        out += lineEnd - from;
        lineStart = lineEnd;
    }
    response.resize(out);
    return response;
}
