#include "card/CardBackends.h"

#include "card/PcscCardBackend.h"
#include "card/SimCardBackend.h"

std::unique_ptr<ICardBackend> MakeCardBackend(const std::string& name, const std::string& varDir)
{
    if (name == "pcsc") {
        return std::make_unique<CPcscCardBackend>();
    }
    if (name == "sim") {
        return std::make_unique<CSimCardBackend>(SimCardStateFile(varDir));
    }
    return nullptr;
}

std::string CardBackendErrorText(const std::string& name)
{
    if (name.empty()) {
        return "memora.conf の [card] に backend がありません。pcsc か sim を指定してください。\n"
               "memora.conf names no card backend: set [card] backend to pcsc or sim.";
    }
    return "memora.conf の [card] backend「" + name + "」は使えません。pcsc か sim を指定してください。\n"
           "memora.conf names an unknown card backend \"" + name + "\": set [card] backend to pcsc or sim.";
}
