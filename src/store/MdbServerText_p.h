#pragma once
// The store's texts are code page 932 (Shift_JIS with the NEC and IBM extensions) in the program
// and UTF-8 text in a server database. The conversion follows Windows' own table (glibc's CP932):
// every text the program writes comes back byte for byte, including the characters that have two
// codes, which come back in the form Windows writes them. PostgreSQL's own SJIS client encoding
// would answer some of those (㈱, Ⅰ) with their other code. Internal to the store library.

#include <iconv.h>

#include <string>
#include <string_view>

class CMdbServerText {
public:
    CMdbServerText();
    ~CMdbServerText();
    CMdbServerText(const CMdbServerText&) = delete;
    CMdbServerText& operator=(const CMdbServerText&) = delete;

    // Code page 932 to UTF-8; false for bytes that are no code page 932 text.
    [[nodiscard]] bool ToServer(std::string_view text, std::string& out);
    // UTF-8 to code page 932. A character with no code page 932 form (written by another client)
    // reads as "〓", as in mail; false only for bytes that are no UTF-8.
    [[nodiscard]] bool FromServer(std::string_view text, std::string& out);

private:
    iconv_t m_toServer;
    iconv_t m_fromServer;
};
