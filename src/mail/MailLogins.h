#pragma once
// The mailbox logins of a worker's pass, password or access token as the settings choose.

#include "mail/OutgoingMail.h"
#include "mail/WorkerStore.h"
#include "protocols/Pop3Client.h"

// True when the context's token login has a valid access token now (fetched, or refreshed).
bool HasAccessToken(const DeliveryContext& context);

// Gives the client its login from the context: the password, or the access token with the chosen
// mechanism. False when a token login has no token; a needed sign-in has then been recorded
// (once, by the token's store), any other reason is recorded now as one receive error row.
bool SetPop3Login(const DeliveryContext& context, CWorkerStore& store, CPop3Client& client);
