/*
 * Supplies local time and matches the reader's card id; empty ids never match.
 */
#include "ui/user/UserTurn.h"

#include "card/FeliCaReader.h"

CDateTime SystemLocalNow()
{
    CDateTime now;
    now.SetNow();
    return now;
}

bool IsCardHolderPresent(const std::string& userId)
{
    return !userId.empty() && ReadCard() == userId;
}
