// memora-initdb: creates the installed store. Writes memora.conf (database password, card
// backend) in the base directory unless it exists, then a new store file in its data directory with
// the tables, indexes and initial settings, keyed with the password of memora.conf. Files are mode
// 0600 and nothing existing is ever overwritten. With --master it writes the master file that a new
// version brings for the migration instead of the store file. With --postgresql it creates the
// store's tables in the empty PostgreSQL database memora.conf names (a new memora.conf names the
// one given with --conninfo, and the --passfile that holds its password).
//
// Exit status: 0 created, 1 refused or failed (the reason on stderr), 2 usage.

#include "runtime/InstallLayout.h"
#include "store/MdbAccess.h"
#include "store/MemoraConf.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The password a new installation gets unless --random-password asks for its own.
constexpr const char* kDefaultPassword = "Tq4vRw8mXk2pLz6nHs3";
constexpr const char* kDefaultCardBackend = "pcsc";
// 24 characters of 62 give about 143 bits: far beyond guessing, still typeable in the shell.
constexpr std::size_t kRandomPasswordLength = 24;

struct Options {
    std::string baseDir;
    InstallLayout layout;
    std::string cardBackend = kDefaultCardBackend;
    bool master = false;
    bool randomPassword = false;
    bool postgresql = false;
    std::string conninfo;
    std::string passfile;
};

void PrintUsage()
{
    std::fputs("usage: memora-initdb [--base DIR] [--master] [--random-password] [--card pcsc|rcs380|sim]\n"
               "       memora-initdb [--base DIR] --postgresql [--conninfo TEXT [--passfile FILE]] [--card ...]\n"
               "  Creates DIR/memora.conf (mode 0600) unless it exists, then DIR/data/memora.mdb\n"
               "  keyed with its password. --master writes the migration master file instead.\n"
               "  --postgresql creates the store's tables in the empty database that memora.conf\n"
               "  names; a new memora.conf names the database of --conninfo (libpq's connection text,\n"
               "  without a password) and the --passfile (mode 0600) that holds the password.\n"
               "  DIR defaults to the parent of this program's directory; installed, the files are\n"
               "  /etc/memora/memora.conf and /var/lib/memora/memora.mdb. Never overwrites.\n",
               stderr);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--master") {
            options.master = true;
        } else if (arg == "--random-password") {
            options.randomPassword = true;
        } else if (arg == "--postgresql") {
            options.postgresql = true;
        } else if ((arg == "--base" || arg == "--card") && i + 1 < argc) {
            (arg == "--base" ? options.baseDir : options.cardBackend) = argv[++i];
        } else if ((arg == "--conninfo" || arg == "--passfile") && i + 1 < argc) {
            (arg == "--conninfo" ? options.conninfo : options.passfile) = argv[++i];
        } else {
            return false;
        }
    }
    options.layout = LayoutOf(options.baseDir);
    const bool serverOptions = !options.conninfo.empty() || !options.passfile.empty();
    if ((options.postgresql && (options.master || options.randomPassword)) ||
        (serverOptions && !options.postgresql) || (!options.passfile.empty() && options.conninfo.empty())) {
        return false;
    }
    return options.cardBackend == "pcsc" || options.cardBackend == "rcs380" || options.cardBackend == "sim";
}

bool RandomPassword(std::string& password)
{
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Bytes at or above the largest multiple of the alphabet size are dropped, so that every
    // character is equally likely.
    constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
    password.clear();
    while (password.size() < kRandomPasswordLength) {
        unsigned char bytes[64];
        if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
            return false;
        }
        for (const unsigned char byte : bytes) {
            if (byte < kLimit && password.size() < kRandomPasswordLength) {
                password += kAlphabet[byte % kAlphabet.size()];
            }
        }
    }
    return true;
}

// The password of an existing memora.conf, or of a new one written now.
bool ConfPassword(const Options& options, std::string& password)
{
    const std::string& confPath = options.layout.confFile;
    MemoraConf conf;
    const ConfStatus read = ReadMemoraConf(confPath, conf);
    if (read == ConfStatus::Ok) {
        if (options.randomPassword) {
            std::fprintf(stderr, "memora-initdb: %s exists; its password is kept\n", confPath.c_str());
            return false;
        }
        if (UsesStoreServer(conf)) {
            std::fprintf(stderr, "memora-initdb: %s puts the store on PostgreSQL: use --postgresql\n", confPath.c_str());
            return false;
        }
        password = conf.password;
        return true;
    }
    if (read != ConfStatus::Missing) {
        std::fprintf(stderr, "memora-initdb: %s cannot be used (no readable [store] password)\n",
                     confPath.c_str());
        return false;
    }
    conf.cardBackend = options.cardBackend;
    conf.password = kDefaultPassword;
    if (options.randomPassword && !RandomPassword(conf.password)) {
        std::fputs("memora-initdb: no random bytes for a password\n", stderr);
        return false;
    }
    if (WriteMemoraConf(confPath, conf) != ConfStatus::Ok) {
        std::fprintf(stderr, "memora-initdb: cannot create %s\n", confPath.c_str());
        return false;
    }
    std::printf("created %s\n", confPath.c_str());
    password = conf.password;
    return true;
}

// The server memora.conf names, or that of a new memora.conf written now from the options.
bool ConfServer(const Options& options, MdbServer& server)
{
    const std::string& confPath = options.layout.confFile;
    MemoraConf conf;
    const ConfStatus read = ReadMemoraConf(confPath, conf);
    if (read == ConfStatus::Ok) {
        if (!UsesStoreServer(conf) || !options.conninfo.empty()) {
            std::fprintf(stderr, "memora-initdb: %s exists and is kept; it must name the PostgreSQL store "
                                 "(backend=postgresql), and --conninfo is only for a new one\n",
                         confPath.c_str());
            return false;
        }
        server = StoreServerOf(conf);
        return true;
    }
    if (read != ConfStatus::Missing || options.conninfo.empty()) {
        std::fprintf(stderr, "memora-initdb: %s\n",
                     read == ConfStatus::Missing ? "no memora.conf yet: --conninfo names the database"
                                                 : (confPath + " cannot be used").c_str());
        return false;
    }
    conf.cardBackend = options.cardBackend;
    conf.storeBackend = kStoreBackendPostgres;
    conf.conninfo = options.conninfo;
    conf.passfile = options.passfile;
    if (WriteMemoraConf(confPath, conf) != ConfStatus::Ok) {
        std::fprintf(stderr, "memora-initdb: cannot create %s\n", confPath.c_str());
        return false;
    }
    std::printf("created %s\n", confPath.c_str());
    server = StoreServerOf(conf);
    return true;
}

int CreateOnServer(const Options& options)
{
    MdbServer server;
    if (!ConfServer(options, server)) {
        return 1;
    }
    switch (CreateStoreOnServer(server)) {
    case StoreCreateResult::Created:
        std::puts("created the store in the PostgreSQL database");
        return 0;
    case StoreCreateResult::Exists:
        std::fputs("memora-initdb: the PostgreSQL database has tables already and is left as it is\n", stderr);
        return 1;
    case StoreCreateResult::Failed:
        break;
    }
    std::fputs("memora-initdb: cannot create the store in the PostgreSQL database (not reached, refused, "
               "or a password in the connection text)\n",
               stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    if (options.postgresql) {
        return CreateOnServer(options);
    }
    const std::string& dataDir = options.layout.dataDir;
    if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "memora-initdb: cannot create %s: %s\n", dataDir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::string password;
    if (!ConfPassword(options, password)) {
        return 1;
    }
    const std::string storePath =
        JoinStorePath(dataDir, options.master ? kMasterFileName : kStoreFileName);
    switch (CreateStoreFile(storePath, password)) {
    case StoreCreateResult::Created:
        std::printf("created %s\n", storePath.c_str());
        return 0;
    case StoreCreateResult::Exists:
        std::fprintf(stderr, "memora-initdb: %s exists and is left as it is\n", storePath.c_str());
        return 1;
    case StoreCreateResult::Failed:
        break;
    }
    std::fprintf(stderr, "memora-initdb: cannot create %s\n", storePath.c_str());
    return 1;
}
