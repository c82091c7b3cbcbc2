#pragma once
// The port of a server as the settings store it: decimal text.

#include <string_view>

// The port 0..65535 written as plain decimal digits; -1, which no connect accepts, for anything
// else (empty text, a sign, spaces, letters, a number out of range).
int ParsePortNumber(std::string_view text);
