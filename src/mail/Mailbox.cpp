/*
 * Prepares the caller's client from the pass's settings and options, then connects. The result
 * returned is that of the last attempt.
 */
#include "mail/Mailbox.h"

#include "mail/OutgoingMail.h"
#include "protocols/MailSecurity.h"
#include "runtime/PortNumber.h"

Pop3Result OpenMailbox(CPop3Client& client, const DeliveryContext& context)
{
    const FieldMap& settings = context.settings;
    const std::string& host = FieldValue(settings, "mail_pop_ip");
    client.SetSecurity(MailSecurityFromText(FieldValue(settings, "mail_pop_security").c_str()));
    if (!context.options.trustLocation.empty()) {
        client.SetTrustLocation(context.options.trustLocation.c_str());
    }
    // A stopping worker is not held by a slow server: what is left waits for the next poll.
    client.SetCancelCheck(context.cancel);
    client.SetResolver(context.options.lookup);
    client.SetTimeLimits(context.options.timeLimits);
    const int port = ParsePortNumber(FieldValue(settings, "mail_pop_port"));
    Pop3Result result = client.Open(host.c_str(), port, false);
    // Only an APOP refusal earns a second attempt; other failures go straight back. The refused
    // session is ended first, so the retry logs in on a new connection.
    if (result == kPop3ApopRefused) {
        client.Quit();
        client.Close();
        result = client.Open(host.c_str(), port, true);
    }
    return result;
}
