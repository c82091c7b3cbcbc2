// memora-store-copy: moves a board's store file into an empty PostgreSQL database (made for it by
// the server's administrator): the tables, every row with its ids, and the id counters, committed
// only when every row read back from the server equals the file's. The store file and memora.conf
// are left as they are; the lines that point memora.conf at the database are printed.
//
// Exit status: 0 copied, 1 refused or failed (the reason on stderr; the database is left empty),
// 2 usage.

#include "runtime/InstallLayout.h"
#include "store/MemoraConf.h"
#include "store/StoreFiles.h"
#include "store/StoreServerCopy.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct Options {
    std::string baseDir;
    MdbServer server;
};

void PrintUsage()
{
    std::fputs("usage: memora-store-copy [--base DIR] --conninfo TEXT [--passfile FILE]\n"
               "  Copies DIR/data/memora.mdb (keyed with the password of DIR/memora.conf) into the\n"
               "  empty PostgreSQL database of TEXT (libpq's connection text, without a password;\n"
               "  the password comes from FILE, mode 0600). Stop memora first.\n",
               stderr);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--base") {
            options.baseDir = argv[i + 1];
        } else if (arg == "--conninfo") {
            options.server.conninfo = argv[i + 1];
        } else if (arg == "--passfile") {
            options.server.passfile = argv[i + 1];
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.server.conninfo.empty();
}

const char* Reason(StoreServerCopyResult result)
{
    switch (result) {
    case StoreServerCopyResult::Copied: return "copied";
    case StoreServerCopyResult::StoreNotOpen: return "the store file does not open with the password of memora.conf";
    case StoreServerCopyResult::ServerNotOpen: return "the database was not reached or refused the connection";
    case StoreServerCopyResult::NotEmpty: return "the database has tables already; nothing was copied";
    case StoreServerCopyResult::ReadFailed: return "the store file could not be read; the database is left empty";
    case StoreServerCopyResult::WriteFailed: return "the database refused a row or the commit; it is left empty";
    case StoreServerCopyResult::CheckFailed: return "rows read back differ from the store file's; the database is left empty";
    }
    return "failed";
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    const InstallLayout layout = LayoutOf(options.baseDir);
    MemoraConf conf;
    if (ReadMemoraConf(layout.confFile, conf) != ConfStatus::Ok || UsesStoreServer(conf)) {
        std::fprintf(stderr, "memora-store-copy: %s names no store file with its password\n", layout.confFile.c_str());
        return 1;
    }
    std::string report;
    const StoreServerCopyResult result =
        CopyStoreToServer(JoinStorePath(layout.dataDir, kStoreFileName), conf.password, options.server, report);
    std::fputs(report.c_str(), result == StoreServerCopyResult::Copied ? stdout : stderr);
    if (result != StoreServerCopyResult::Copied) {
        std::fprintf(stderr, "memora-store-copy: %s\n", Reason(result));
        return 1;
    }
    std::printf("copied. In [store] of %s, put the store on the database with:\n"
                "backend=postgresql\nconninfo=%s\n%s%s%s",
                layout.confFile.c_str(), options.server.conninfo.c_str(),
                options.server.passfile.empty() ? "" : "passfile=", options.server.passfile.c_str(),
                options.server.passfile.empty() ? "" : "\n");
    return 0;
}
