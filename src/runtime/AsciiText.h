#pragma once
// Case folding for ASCII words (protocol keywords, SQL words, domain names): only the bytes A-Z
// fold, whatever locale the process runs in. UTF-8 never uses those bytes inside a character; a
// Shift_JIS trail byte can, so Shift_JIS text is not for these.

#include <string>
#include <string_view>

// The text with A-Z lowered to a-z.
std::string AsciiLowered(std::string_view text);
// True when the two texts are the same but for the case of ASCII letters.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);
// True when the text begins with the prefix but for the case of ASCII letters.
bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix);
// A server's line as it may be shown: spaces and tabs trimmed, at most maxBytes, every byte outside
// printable ASCII as "?".
std::string PrintableLine(std::string_view line, std::size_t maxBytes);
