#pragma once
// A claimed mailbox id's read_date in the mail table: this prefix, then the StoreTimestamp at which
// the claim ends. Internal to the store library.

// It sorts before every digit, so a claim is never read as a taken time.
inline constexpr const char* kUidClaimPrefix = "claim:";
