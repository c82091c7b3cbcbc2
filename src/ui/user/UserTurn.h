#pragma once
// What the screens of one card holder's turn (top, received, written, writing) share: the local
// time they go by, replaceable so that tests choose the hour, and the rule that ends the turn.

#include "runtime/DateTime.h"

#include <functional>
#include <string>

using LocalClock = std::function<CDateTime()>;

// The system's local time now.
CDateTime SystemLocalNow();

// True while the card holder's own card lies on the reader. An empty reader, a reader error and
// another card all end the turn: pcscd polls about every 400 ms, so a quick swap of cards may never
// read as an empty reader, and the next person would go on reading and writing as the previous one.
bool IsCardHolderPresent(const std::string& userId);
