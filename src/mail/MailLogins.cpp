/*
 * Chooses the login a POP3 client will use, by bearer token when the context has a popMechanism
 * and by password otherwise; it only hands the login over, so it must run before OpenMailbox.
 */
#include "mail/MailLogins.h"

#include "runtime/DateTime.h"

bool HasAccessToken(const DeliveryContext& context)
{
    std::string token;
    std::string reason;
    // An empty accessToken callback counts as no token; the fetched token and the reason are
    // dropped.
    return context.accessToken && context.accessToken(token, reason) == TokenResult::Ok;
}

bool SetPop3Login(const DeliveryContext& context, CWorkerStore& store, CPop3Client& client)
{
    const std::string& account = FieldValue(context.settings, "mail_pop_acount");
    if (!context.popMechanism) {
        client.SetAuth(account.c_str(), FieldValue(context.settings, "mail_pop_password").c_str());
        return true;
    }
    std::string token;
    std::string reason;
    // A mechanism without a token callback is treated as Unavailable, so it is recorded below.
    const TokenResult result = context.accessToken ? context.accessToken(token, reason) : TokenResult::Unavailable;
    if (result == TokenResult::Ok) {
        client.SetBearer({account, std::move(token), *context.popMechanism});
        return true;
    }
    // Any other failure adds no row here, as one would be repeated at every poll.
    if (result == TokenResult::Unavailable) {
        store.setMailError2({.server = FieldValue(context.settings, "mail_pop_ip"),
                             .port = FieldValue(context.settings, "mail_pop_port"),
                             .date = StoreTimestampNow().GetText(),
                             .message = std::string(Pop3ResultMessage(kPop3TokenUnavailable)) + " (" + reason + ")"});
    }
    return false;
}
