// Decimal port numbers.

#include "runtime/PortNumber.h"

#include <charconv>

namespace {

constexpr int kHighestPort = 65535;

} // namespace

int ParsePortNumber(std::string_view text)
{
    // from_chars would take a leading "-"; a port is digits only.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return -1;
    }
    int port = -1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    return error == std::errc() && stop == end && port <= kHighestPort ? port : -1;
}
