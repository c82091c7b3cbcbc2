#pragma once
// The Date of mail across time zones. Mail written here carries the machine's real UTC offset, and
// a received mail's Date is moved from the zone it was written in to the machine's clock, so that
// times stored from phones in other zones line up with the board's own.

#include "runtime/DateTime.h"

// The Date text of a mail written now: "Wed, 16 Jul 2008 18:09:00 +0900", on the local clock with
// the machine's UTC offset at this instant ("+0900" on a Japanese installation).
CStr MailDateNow();

// The instant a mail's Date text names, on the local clock. The text is read by CDateTime::Parse;
// when it ends in a zone ("+hhmm"/"-hhmm", or UT, GMT, Z, JST and the North American names of
// RFC 5322, a trailing comment ignored) the time is moved from that zone to the machine's. A text
// without a known zone is taken as local time. Value 0 when the text gives no date.
CDateTime MailDateToLocal(const char* text);
