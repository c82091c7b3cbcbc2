/*
 * Turns a settings text into a connection mode by comparing whole words without regard to case;
 * blanks are not trimmed, so "tls " gives Unknown.
 */
#include "protocols/MailSecurity.h"

#include "runtime/ByteString.h"

MailSecurity MailSecurityFromText(const char* text)
{
    if (StrLength(text) == 0) {
        return MailSecurity::Opportunistic;
    }
    if (StrCompareNoCase(text, "tls") == 0) {
        return MailSecurity::Tls;
    }
    if (StrCompareNoCase(text, "starttls") == 0) {
        return MailSecurity::StartTls;
    }
    if (StrCompareNoCase(text, "none") == 0) {
        return MailSecurity::None;
    }
    return MailSecurity::Unknown;
}
