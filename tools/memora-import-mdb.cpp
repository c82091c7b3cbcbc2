// memora-import-mdb: takes the store file of the board's Windows version (an Access .mdb file,
// Jet 3 or Jet 4) and turns it into this installation's store "memora.mdb": Debian's mdbtools
// read its five tables (mdb-tables, mdb-json; Jet's database password is no obstacle to them), the
// rows go into a source store and the migration carries them into a fresh master. The data
// directory must hold no store yet; memora.conf (from memora-initdb) gives the password.
//
//   memora-import-mdb --base DIR OLD.mdb
//   memora-import-mdb --base DIR --json-dir JSONDIR   (JSONDIR/<table>.json as mdb-json prints it)
//
// Exit status: 0 imported, 1 refused or failed (the reason on stderr; nothing is left behind),
// 2 usage.

#include "runtime/InstallLayout.h"
#include "store/MemoraConf.h"
#include "store/MigrationImport.h"
#include "store/StoreFiles.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// mdb-json prints Date/Time columns in this form, so that one would read as a StoreTimestamp;
// the board itself keeps its times in text columns, which the formats leave alone.
constexpr const char* kDateTimeFormat = "%Y%m%d%H%M%S000";
constexpr const char* kDateFormat = "%Y%m%d000000000";

struct Options {
    std::string baseDir;
    std::string mdbFile;
    std::string jsonDir;
};

void PrintUsage()
{
    std::fputs("usage: memora-import-mdb [--base DIR] OLD.mdb\n"
               "       memora-import-mdb [--base DIR] --json-dir JSONDIR\n"
               "  Imports the Windows version's store into DIR/data/memora.mdb, keyed with the\n"
               "  password of DIR/memora.conf (installed: /var/lib/memora and /etc/memora).\n"
               "  The data directory must hold no memora.mdb yet.\n"
               "  --json-dir reads JSONDIR/<table>.json for the tables def_data, user, memora,\n"
               "  mail and mail_error, each as `mdb-json OLD.mdb <table>` prints it.\n",
               stderr);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--base" || arg == "--json-dir") && i + 1 < argc) {
            (arg == "--base" ? options.baseDir : options.jsonDir) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && options.mdbFile.empty()) {
            options.mdbFile = arg;
        } else {
            return false;
        }
    }
    return options.mdbFile.empty() != options.jsonDir.empty();
}

// Runs a program and hands each line of its output to `line`; false when it cannot start, ends
// with a failure, or `line` stops it. The program's own messages go to our stderr.
bool RunLines(const std::vector<std::string>& command,
              const std::function<bool(std::string_view)>& line, std::string& error)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        error = command[0] + " cannot be started (is mdbtools installed?)";
        return false;
    }
    FILE* output = ::fdopen(fds[0], "r");
    bool going = output != nullptr;
    char* buffer = nullptr;
    std::size_t size = 0;
    ssize_t length = 0;
    while (going && (length = ::getline(&buffer, &size, output)) >= 0) {
        going = line(std::string_view(buffer, static_cast<std::size_t>(length)));
    }
    std::free(buffer);
    if (output != nullptr) {
        std::fclose(output);  // a child still writing gets SIGPIPE and ends
    } else {
        ::close(fds[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (going && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        error = command[0] + " failed";
        going = false;
    }
    return going;
}

MdbTableReader MdbToolsReader(const std::string& mdbFile, bool& ready, std::string& error)
{
    std::set<std::string> tables;
    ready = RunLines({"mdb-tables", "-1", mdbFile}, [&tables](std::string_view name) {
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
            name.remove_suffix(1);
        }
        tables.emplace(name);
        return true;
    }, error);
    return [mdbFile, tables](const std::string& table, const std::function<bool(std::string_view)>& line,
                             std::string& tableError) {
        if (tables.count(table) == 0) {
            tableError = "the file has no such table";
            return false;
        }
        return RunLines({"mdb-json", "-T", kDateTimeFormat, "-D", kDateFormat, mdbFile, table}, line,
                        tableError);
    };
}

MdbTableReader JsonDirReader(const std::string& dir)
{
    return [dir](const std::string& table, const std::function<bool(std::string_view)>& line,
                 std::string& error) {
        std::ifstream in(JoinStorePath(dir, table + ".json"), std::ios::binary);
        if (!in) {
            error = table + ".json cannot be read";
            return false;
        }
        std::string text;
        while (std::getline(in, text)) {
            if (!line(text)) {
                return false;
            }
        }
        return true;
    };
}

class ConsoleProgress : public IMigrationProgress {
public:
    void OnStepText(const std::string& text) override { std::printf("%s ...", text.c_str()); }
    void OnStepProgress(int, int) override {}
    void OnStepEnd() override { std::puts(" ok"); }
};

void PrintSummary(const MdbImportResult& result, const std::string& dataDir)
{
    for (const MigrationTableCount& count : result.migration.counts) {
        std::printf("%-10s %7d rows carried, %d left behind\n", count.table.c_str(), count.carried,
                    count.skipped);
    }
    for (const std::string& column : result.ignoredColumns) {
        std::printf("column %s of the old file has no place here and was not imported\n", column.c_str());
    }
    std::printf("created %s (the imported rows before the migration: %s)\n",
                JoinStorePath(dataDir, kStoreFileName).c_str(), result.migration.backupFile.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    MemoraConf conf;
    const InstallLayout layout = LayoutOf(options.baseDir);
    const std::string& confPath = layout.confFile;
    if (ReadMemoraConf(confPath, conf) != ConfStatus::Ok) {
        std::fprintf(stderr, "memora-import-mdb: %s is missing or has no password; run memora-initdb first\n",
                     confPath.c_str());
        return 1;
    }
    if (UsesStoreServer(conf)) {
        std::fputs("memora-import-mdb: the store is on PostgreSQL; the import writes a store file only\n", stderr);
        return 1;
    }
    // Jet 3 keeps texts in the Windows code page; mdbtools converts them (and Jet 4's UCS-2) to
    // UTF-8, which the import turns into code page 932 again.
    ::setenv("MDB_JET3_CHARSET", "CP932", 1);
    ::setenv("MDBICONV", "UTF-8", 1);
    std::string error;
    bool ready = true;
    const MdbTableReader reader = options.jsonDir.empty()
                                      ? MdbToolsReader(options.mdbFile, ready, error)
                                      : JsonDirReader(options.jsonDir);
    if (!ready) {
        std::fprintf(stderr, "memora-import-mdb: %s: %s\n", options.mdbFile.c_str(), error.c_str());
        return 1;
    }
    const StoreLocation location{layout.dataDir, conf.password};
    ConsoleProgress progress;
    const MdbImportResult result = ImportMdb(location, reader, &progress);
    if (!result.imported) {
        std::fprintf(stderr, "\nmemora-import-mdb: %s\n取り込みを取り消しました。\n", result.message.c_str());
        return 1;
    }
    PrintSummary(result, location.dataDir);
    return 0;
}
