#pragma once
// The program's directories in its base directory (runtime/ExecutableDir.h): "data" (the store)
// and "var" (the simulated reader's card, the lock). Texts end in "/".

#include <string>

// `baseDir` + `name` + "/", the directory created with mode 0700 when nothing of that name exists
// (the creation is not examined: a failure shows where the directory is used).
std::string PrivateSubDir(const std::string& baseDir, const std::string& name);
