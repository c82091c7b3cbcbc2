// memora-card: lays a card on the simulated reader, takes it away, or breaks the reader, for tests,
// demonstrations and PCs without a reader (memora.conf [card] backend=sim). The state lives in
// <base>/var/simcard, replaced atomically, so a running memora sees it at its next poll.
//
//   memora-card [--base DIR] put <IDm>   a card with that IDm (16 hex digits) lies on the reader
//   memora-card [--base DIR] remove      the reader is empty
//   memora-card [--base DIR] fail        the reader is not available (readings "err")
//
// Exit status: 0 done, 1 refused or failed (the reason on stderr), 2 usage.

#include "card/SimCardBackend.h"
#include "runtime/InstallLayout.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Options {
    std::string baseDir;
    SimCardAction action = SimCardAction::Remove;
    std::string idm;
};

void PrintUsage()
{
    std::fputs("usage: memora-card [--base DIR] put <IDm> | remove | fail\n"
               "  Sets the simulated card reader's state in DIR/var/simcard: a card with that IDm\n"
               "  (16 hexadecimal digits) on the reader, an empty reader, or a reader that fails.\n"
               "  DIR defaults to the parent of this program's directory (installed: /var/lib/memora).\n",
               stderr);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    if (i + 1 < argc && std::string_view(argv[i]) == "--base") {
        options.baseDir = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        return false;
    }
    const std::string_view command = argv[i++];
    if (command == "put" && i + 1 == argc) {
        options.action = SimCardAction::Put;
        options.idm = argv[i];
    } else if ((command == "remove" || command == "fail") && i == argc) {
        options.action = command == "remove" ? SimCardAction::Remove : SimCardAction::Fail;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    if (options.action == SimCardAction::Put && !IsIdmText(options.idm)) {
        std::fprintf(stderr, "memora-card: \"%s\" is no IDm: give 16 hexadecimal digits, such as 012E45000000000A\n",
                     options.idm.c_str());
        return 1;
    }
    const std::string varDir =
        LayoutOf(options.baseDir).varDir;
    if (::mkdir(varDir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "memora-card: cannot create %s: %s\n", varDir.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string stateFile = SimCardStateFile(varDir);
    if (!WriteSimCardState(stateFile, options.action, options.idm)) {
        std::fprintf(stderr, "memora-card: cannot write %s: %s\n", stateFile.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
