#pragma once
// How a mail client protects its connection, from the settings "mail_smtp_security" and
// "mail_pop_security":
//   "tls"       TLS from the first byte (SMTP port 465, POP3 port 995), certificate verified;
//   "starttls"  the server must offer the upgrade (SMTP STARTTLS, POP3 STLS), certificate verified;
//   "none"      in the clear, never upgraded;
//   empty       opportunistic: upgrade when the server offers it, taking any certificate (an
//               eavesdropper learns nothing; an active attacker could still sit in between), else
//               in the clear.
// Any other text is Unknown, which the clients refuse (TLS failure) rather than guess.

enum class MailSecurity { Opportunistic, None, Tls, StartTls, Unknown };

// The mode for a settings text (case-insensitive); null and "" give Opportunistic.
MailSecurity MailSecurityFromText(const char* text);
