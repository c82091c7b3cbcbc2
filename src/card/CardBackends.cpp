/*
 * Builds the backend whose name matches exactly, case included, and words the refusal for other
 * names. The caller owns the result and still has to call Open; varDir matters only for "sim".
 */
#include "card/CardBackends.h"

#include "card/PcscCardBackend.h"
#include "card/Rcs380CardBackend.h"
#include "card/Rcs380UsbTransport.h"
#include "card/SimCardBackend.h"

std::unique_ptr<ICardBackend> MakeCardBackend(const std::string& name, const std::string& varDir)
{
    if (name == "pcsc") {
        return std::make_unique<CPcscCardBackend>();
    }
    if (name == "rcs380") {
        return std::make_unique<CRcs380CardBackend>(std::make_unique<CRcs380UsbTransport>());
    }
    if (name == "sim") {
        return std::make_unique<CSimCardBackend>(SimCardStateFile(varDir));
    }
    return nullptr;
}

std::string CardBackendErrorText(const std::string& name)
{
    // An empty name gets its own text, because quoting it would show only empty quotation marks.
    if (name.empty()) {
        return "memora.conf の [card] に backend がありません。pcsc、rcs380 か sim を指定してください。\n"
               "memora.conf names no card backend: set [card] backend to pcsc, rcs380 or sim.";
    }
    return "memora.conf の [card] backend「" + name + "」は使えません。pcsc、rcs380 か sim を指定してください。\n"
           "memora.conf names an unknown card backend \"" + name + "\": set [card] backend to pcsc, rcs380 or sim.";
}
