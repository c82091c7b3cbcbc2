// memora-backup: takes an encrypted copy of the store while the board runs, or restores one.
//
//   memora-backup [--base DIR] [--keep N] [DEST]   a checked copy "memora-<StoreTimestamp>.mdb" in
//                                                  DEST; only the newest N copies there are kept
//   memora-backup [--base DIR] --restore FILE      FILE, once checked, becomes the store's content
//                                                  (a running board goes on with it); the former
//                                                  store stays beside it as "bk<StoreTimestamp>.mdb"
//
// Copies are keyed with the password of memora.conf, like the store itself. Exit status: 0 done,
// 1 refused or failed (the reason on stderr, in Japanese and English), 2 usage.

#include "runtime/DateTime.h"
#include "runtime/InstallLayout.h"
#include "store/MemoraConf.h"
#include "store/StoreCopy.h"
#include "store/StoreFiles.h"
#include "store/StoreRestore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Makes a dated copy of the store and thins out the older ones, or puts a copy back in the store's
// place. main settles the arguments, the directories and the password first, then hands them to
// Backup or Restore, so neither starts with half its input. The work on the store itself is left
// to CopyStoreFile and RestoreStoreFile; the code here picks the paths and turns each result into
// a message and an exit status. Backup and Rotate are tied by the file name: its pattern decides
// what may be deleted, its time stamp what is old.
constexpr int kDefaultKeep = 14;

struct Options {
    std::string baseDir;
    std::string dest;
    std::string restoreFile;
    int keep = kDefaultKeep;
    // Kept apart from the number, because `--keep 14` equals the default and must still be refused
    // together with --restore.
    bool keepGiven = false;
};

// Goes to stderr, which leaves stdout to the lines about created and restored files. The 14 in the
// text is written out by hand and has to change together with kDefaultKeep.
void PrintUsage()
{
    std::fputs("usage: memora-backup [--base DIR] [--keep N] [DEST]\n"
               "       memora-backup [--base DIR] --restore FILE\n"
               "  Copies the store, encrypted with its own password, to DEST/memora-<time>.mdb and\n"
               "  keeps the newest N copies there (default 14). DEST defaults to DIR/backups, or\n"
               "  /var/backups/memora when installed. --restore checks FILE and makes it the store;\n"
               "  the former store stays in the data directory as bk<time>.mdb.\n",
               stderr);
}

// Accepts a whole decimal number from 1 to 100000 and leaves `keep` untouched otherwise. "5x"
// fails because strtol stops at the x, an empty text because it stops at the start.
bool ParseKeep(const char* text, int& keep)
{
    char* end = nullptr;
    // strtol reports an overflow through errno but does not reset it on success, so an old value
    // would look like a failure.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Rotate relies on the lower limit: it starts at keep - 1, which as an unsigned index would
    // become huge for 0. The upper limit makes the cast to int lossless.
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 100000) {
        return false;
    }
    keep = static_cast<int>(value);
    return true;
}

// An option in last place, without its value, matches none of the first branches and ends in the
// refusal, as do an unknown option, an empty argument and a second DEST. A repeated option
// overwrites the earlier value.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--base" && i + 1 < argc) {
            options.baseDir = argv[++i];
        } else if (arg == "--restore" && i + 1 < argc) {
            options.restoreFile = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            options.keepGiven = true;
            if (!ParseKeep(argv[++i], options.keep)) {
                return false;
            }
        } else if (!arg.empty() && arg[0] != '-' && options.dest.empty()) {
            options.dest = arg;
        } else {
            return false;
        }
    }
    // A restore has no use for a destination or a number of copies, so such a mixture is a usage
    // error instead of being silently ignored.
    return options.restoreFile.empty() || (options.dest.empty() && !options.keepGiven);
}

// Every reason goes out twice: for the office in Japanese, for the administrator's search engine
// in English.
int Fail(const std::string& japanese, const std::string& english)
{
    // The result is always 1, so that callers can report and leave in one return statement.
    std::fprintf(stderr, "memora-backup: %s\nmemora-backup: %s\n", japanese.c_str(), english.c_str());
    return 1;
}

int ConfFailure(const std::string& confPath)
{
    return Fail(confPath + " を読めないか、データベースのパスワードがありません。",
                confPath + " cannot be read or holds no [store] password.");
}

// regex_match has to cover the whole name, so a longer name or another count of digits does not
// pass. memora-20240401090000000.mdb is a copy; bk20240401090000000.mdb, a former store, is not
// and survives the rotation.
bool IsCopyName(const std::string& name)
{
    static const std::regex kCopyName("memora-[0-9]{17}\\.mdb");
    return std::regex_match(name, kCopyName);
}

// Removes all but the newest `keep` copies in `dir`, never `made`. False when one could not be
// removed or the directory not read.
bool Rotate(const std::string& dir, const std::string& made, int keep)
{
    std::error_code error;
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (IsCopyName(name) && name != made) {
            copies.push_back(name);
        }
    }
    // A directory that cannot be opened yields no entries, so without this check it would look
    // like one with nothing to remove.
    if (error) {
        return false;
    }
    // The time stamp in the name orders the copies; the copy just made is always the first kept.
    std::sort(copies.rbegin(), copies.rend());
    bool removed = true;
    // The new copy is not in the list but takes one of the places, hence keep - 1. With keep 3 and
    // four older copies, indexes 2 and 3 are removed and the two newest older ones stay; with keep
    // 1 all older ones go.
    for (std::size_t i = static_cast<std::size_t>(keep - 1); i < copies.size(); ++i) {
        // remove() stands before the &&, so one failure does not stop the remaining deletions but
        // still shows in the result.
        removed = std::filesystem::remove(std::filesystem::path(dir) / copies[i], error) && removed;
    }
    return removed;
}

int Backup(const Options& options, const InstallLayout& layout, const std::string& password)
{
    const std::string dest = options.dest.empty() ? layout.backupDir : options.dest;
    // Only a build tree's default folder is made here; the package brings its own.
    if (options.dest.empty() && ::mkdir(dest.c_str(), 0700) != 0 && errno != EEXIST) {
        return Fail(dest + " を作れません。", "cannot create " + dest + ".");
    }
    // The bare name is kept beside the full path because Rotate compares file names without their
    // directory.
    const std::string name = std::string("memora-") + StoreTimestampNow().GetText() + ".mdb";
    const std::string copy = JoinStorePath(dest, name);
    const std::string store = JoinStorePath(layout.dataDir, kStoreFileName);
    StoreTableCounts counts;
    // Every result but Copied returns from inside the switch. A failed run therefore never reaches
    // Rotate and costs no older copy.
    switch (CopyStoreFile(store, copy, password, counts)) {
    case StoreCopyResult::Copied:
        break;
    case StoreCopyResult::StoreMissing:
        return Fail("データファイル " + store + " がありません。", "there is no store " + store + ".");
    case StoreCopyResult::StoreRefused:
        return Fail("データファイル " + store + " を memora.conf のパスワードで開けません。",
                    "the store " + store + " does not open with the password of memora.conf.");
    case StoreCopyResult::StoreFailed:
        return Fail("データファイル " + store + " を読めません（使用中か、読む権限がありません）。",
                    "cannot read the store " + store + " (busy, or no permission to read it).");
    case StoreCopyResult::Exists:
    case StoreCopyResult::CannotCreate:
        return Fail(dest + " にコピーを作れません（書く権限か、データファイルのグループがありません）。",
                    "cannot create a copy in " + dest + " (no permission to write there or to give it the store's group).");
    case StoreCopyResult::DiskFull:
        return Fail(dest + " の空き容量が足りません。", "no space left in " + dest + ".");
    case StoreCopyResult::WriteFailed:
        return Fail(dest + " にコピーを書き込めません。", "cannot write the copy in " + dest + ".");
    case StoreCopyResult::CheckFailed:
        return Fail("できたコピーがデータファイルと一致しないため、残しませんでした。",
                    "the copy did not match the store, so it was not kept.");
    }
    // Printed before the rotation: if an old copy cannot be removed, the exit status is 1, yet the
    // new copy exists and its path has been reported.
    std::printf("created %s\n", copy.c_str());
    if (!Rotate(dest, name, options.keep)) {
        return Fail(dest + " の古いコピーを削除できません。", "cannot remove old copies in " + dest + ".");
    }
    return 0;
}

int Restore(const Options& options, const InstallLayout& layout, const std::string& password)
{
    const std::string& file = options.restoreFile;
    const StoreRestoreOutcome outcome = RestoreStoreFile({layout.dataDir, password}, file);
    // Added to every failure message below, so a new failure result may use it only if
    // RestoreStoreFile leaves the store as it was in that case.
    const std::string unchanged = "データファイルは元のままです。";
    const std::string unchangedEn = " The store is unchanged.";
    switch (outcome.result) {
    case StoreRestoreResult::Restored:
        break;
    case StoreRestoreResult::FileMissing:
        return Fail(file + " がありません。" + unchanged, file + " does not exist." + unchangedEn);
    case StoreRestoreResult::FileRefused:
        return Fail(file + " はこのインストールのパスワードで開けるデータファイルではありません。" + unchanged,
                    file + " is no store of this installation's password." + unchangedEn);
    case StoreRestoreResult::FileCorrupt:
        return Fail(file + " は壊れているか、データファイルの表がそろっていません。" + unchanged,
                    file + " is damaged or lacks the store's tables." + unchangedEn);
    case StoreRestoreResult::CannotKeep:
        return Fail(layout.dataDir + " にデータファイルのコピーを作れません（空き容量か、書く権限がありません）。" + unchanged,
                    "cannot make a copy of the store in " + layout.dataDir + " (no space, or no permission to write)." +
                        unchangedEn);
    case StoreRestoreResult::StoreBusy:
        return Fail("データファイルが使用中のため、切り替えられません。しばらくしてからやり直してください。" + unchanged,
                    "the store is busy and cannot be replaced; try again in a moment." + unchangedEn);
    case StoreRestoreResult::Failed:
        return Fail("データファイルを置き換えられません。" + unchanged, "cannot replace the store." + unchangedEn);
    }
    // Directory and file name are printed with nothing between them, so the output relies on
    // dataDir ending in a slash.
    std::printf("restored %s as %s%s\n", file.c_str(), layout.dataDir.c_str(), kStoreFileName);
    // An empty name means that there is no kept copy to report, and the line is left out.
    if (!outcome.keptCopy.empty()) {
        std::printf("the former store is kept as %s%s\n", layout.dataDir.c_str(), outcome.keptCopy.c_str());
    }
    return 0;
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
    // Checked for both directions, since copying and restoring alike need the password from this
    // file.
    if (ReadMemoraConf(layout.confFile, conf) != ConfStatus::Ok) {
        return ConfFailure(layout.confFile);
    }
    // Only the configuration tells where the store lives, so this has to follow the reading, and
    // it has to come before any work on files, which would miss a store on a server.
    if (UsesStoreServer(conf)) {
        std::fputs("memora-backup: the store is on PostgreSQL; back it up with the server's own tools "
                   "(pg_dump)\n", stderr);
        return 1;
    }
    // The restore file alone selects the direction; ParseOptions has already refused arguments
    // that belong to both.
    return options.restoreFile.empty() ? Backup(options, layout, conf.password)
                                       : Restore(options, layout, conf.password);
}
