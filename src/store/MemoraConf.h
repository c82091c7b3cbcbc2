#pragma once
// memora.conf: the installation's own settings, kept beside the data directory in the base
// directory because they are needed before the store opens. An INI file, mode 0600:
//
//   [store]
//   password=<the database password>
//   backend=sqlcipher       (optional, the default: the encrypted store file in the data directory)
//   backend=postgresql      (the store on a PostgreSQL server, shared by several boards; then
//   conninfo=<libpq text>    host, port, dbname, user; sslmode=verify-full unless it says otherwise;
//   passfile=<path>          never a password: that comes from this file, mode 0600)
//   [card]
//   backend=pcsc            (rcs380: Sony's RC-S380 over USB; sim: the simulated reader driven by memora-card)
//   [screen]
//   keep_awake=shift        (optional: how the display is kept awake; see the program's manual)
//
// Lines starting with '#' or ';' are comments. A value is everything after the first '=' up to the
// line end, spaces included, so any password survives a round trip (a line break cannot be in it).

#include "store/MdbAccess.h"

#include <iosfwd>
#include <string>

inline constexpr const char* kStoreBackendSqlCipher = "sqlcipher";
inline constexpr const char* kStoreBackendPostgres = "postgresql";

struct MemoraConf {
    std::string password;     // [store] password; never empty in a valid file of the sqlcipher backend
    std::string cardBackend;  // [card] backend; empty when the file names none
    std::string keepAwake{};  // [screen] keep_awake; empty when the file names none
    std::string storeBackend{};  // [store] backend; empty means sqlcipher
    std::string conninfo{};      // [store] conninfo of the postgresql backend
    std::string passfile{};      // [store] passfile of the postgresql backend (optional)
};

enum class ConfStatus {
    Ok,
    Missing,     // no such file
    Unreadable,  // exists but cannot be read
    Invalid,     // no [store] password, an empty one, or a line that is no section, key or comment;
                 // an unknown backend; backend=postgresql without a conninfo
    Exists,      // write: the file is already there (it is never overwritten)
    Failed,      // write: could not create or write it (nothing is left behind)
};

// Reads `path` into `conf`; `conf` is only changed when the answer is Ok.
[[nodiscard]] ConfStatus ReadMemoraConf(const std::string& path, MemoraConf& conf);

// The same from text already opened: Ok, Invalid, or Unreadable when the stream failed.
[[nodiscard]] ConfStatus ParseMemoraConf(std::istream& in, MemoraConf& conf);

// The text WriteMemoraConf writes for `conf` (its values unchecked).
std::string MemoraConfText(const MemoraConf& conf);

// Creates `path` with mode 0600 holding `conf`. Answers Ok, Exists, Invalid (what a read would
// refuse, or a value with a line break) or Failed.
[[nodiscard]] ConfStatus WriteMemoraConf(const std::string& path, const MemoraConf& conf);

// True when `conf` puts the store on a PostgreSQL server.
bool UsesStoreServer(const MemoraConf& conf);
// The server of a postgresql backend (its conninfo and passfile).
MdbServer StoreServerOf(const MemoraConf& conf);
