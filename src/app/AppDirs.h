#pragma once
// The program's directories: the base directory is the parent of the directory that holds the
// executable (<build>/ for <build>/bin/memora, /opt/memora/ for /opt/memora/bin/memora); "data"
// (the store) and "var" (the simulated reader's card, the lock) lie in it. Texts end in "/".

#include <string>

// The base directory of the running executable; empty when /proc/self/exe cannot be read.
std::string ExecutableBaseDir();

// `baseDir` + `name` + "/", the directory created with mode 0700 when nothing of that name exists
// (the creation is not examined: a failure shows where the directory is used).
std::string PrivateSubDir(const std::string& baseDir, const std::string& name);
