// Authentication-Results values of any bytes through the parser and the trust decision: no crash,
// no unbounded work, and a sender is never vouched for by a field whose authserv-id is not the
// trusted one.

#include "mail/AuthResults.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    AuthResultsField field;
    const bool parsed = ParseAuthResults(value, field);
    if (!parsed && !field.results.empty()) {
        __builtin_trap();
    }
    if (VouchesForSender({value}, "mx.example.jp", "taro@docomo.ne.jp")
        && (!parsed || field.authservId != "mx.example.jp")) {
        __builtin_trap();
    }
    return 0;
}
