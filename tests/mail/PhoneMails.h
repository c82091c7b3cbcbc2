#pragma once
// Phone mails as the mail tests put them into the board's mailbox.

#include "peers/Pop3Server.h"
#include "peers/SmtpServer.h"
#include "protocols/HeaderWords.h"
#include "protocols/JapaneseCodes.h"
#include "runtime/Str.h"
#include "store/FieldMap.h"

#include <functional>
#include <string>

// A subject as the board's notices and older phones write it: one ISO-2022-JP word.
inline std::string JisWord(const std::string& sjis)
{
    return EncodeHeaderWord(CStr(sjis.c_str())).GetText();
}

// Content headers and body of a plain ISO-2022-JP mail.
inline std::string JisBody(const std::string& sjis)
{
    return "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        + std::string(ToJis(CStr(sjis.c_str())).GetText());
}

// A phone mail: the given header lines, then the content headers and body.
inline std::string PhoneMail(const std::string& from, const std::string& subject, const std::string& date,
                             const std::string& content, const std::string& extraHeaders = "")
{
    return "From: " + from + "\r\nTo: board@memora.test\r\nSubject: " + subject + "\r\nDate: " + date
        + "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(subject + date + from)) + "@phone.test>\r\n"
        + extraHeaders + "MIME-Version: 1.0\r\n" + content;
}

// The settings of a board that polls the test mailbox and mails through the test SMTP server.
inline FieldMap MailboxSettings(const CPop3Server& pop, const CSmtpServer& smtp)
{
    return {{"mail_pop_ip", "127.0.0.1"},
            {"mail_pop_port", std::to_string(pop.GetPort())},
            {"mail_pop_acount", "board"},
            {"mail_pop_password", "secret"},
            {"mail_smtp_ip", "127.0.0.1"},
            {"mail_smtp_port", std::to_string(smtp.GetPort())},
            {"mail_address", "board@memora.test"}};
}
