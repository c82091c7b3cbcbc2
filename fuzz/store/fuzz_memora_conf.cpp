// The memora.conf reader against any text: it never crashes, what it accepts has a password, and
// settings the writer can write read back as the same settings.

#include "store/MemoraConf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

bool Writable(const MemoraConf& conf)
{
    for (const std::string* value : {&conf.password, &conf.cardBackend, &conf.keepAwake}) {
        if (value->find_first_of("\r\n") != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    MemoraConf conf;
    if (ParseMemoraConf(text, conf) != ConfStatus::Ok) {
        return 0;
    }
    if (conf.password.empty()) {
        std::abort();
    }
    if (!Writable(conf)) {
        return 0;
    }
    std::istringstream written(MemoraConfText(conf));
    MemoraConf again;
    if (ParseMemoraConf(written, again) != ConfStatus::Ok || again.password != conf.password ||
        again.cardBackend != conf.cardBackend || again.keepAwake != conf.keepAwake) {
        std::abort();
    }
    return 0;
}
