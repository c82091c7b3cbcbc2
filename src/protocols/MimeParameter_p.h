#pragma once
// Reading one parameter (boundary=, charset=) of a Content-Type value. Internal to the MIME files.

#include <string_view>

// text without leading and trailing bytes from set.
inline std::string_view TrimmedOf(std::string_view text, std::string_view set)
{
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// The value behind `name` (such as "charset=") up to the next ";", with spaces and tabs trimmed and
// then one pair of enclosing double quotes and one of single quotes removed; empty when absent.
// The search runs in `lower`, the value in lower case (same length); the text comes from `value`,
// so a boundary keeps its case.
inline std::string_view ParameterOf(std::string_view value, std::string_view lower, std::string_view name)
{
    const std::size_t at = lower.find(name);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t begin = at + name.size();
    const std::size_t semicolon = lower.find(';', begin);
    std::string_view text = TrimmedOf(value.substr(begin, semicolon == std::string_view::npos ? semicolon : semicolon - begin), " \t");
    for (const char quote : {'"', '\''}) {
        if (text.size() >= 2 && text.front() == quote && text.back() == quote) {
            text = text.substr(1, text.size() - 2);
        }
    }
    return text;
}
