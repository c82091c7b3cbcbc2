#pragma once
// The program's directories (runtime/InstallLayout.h): "data" (the store) and "var" (the simulated
// reader's card, the lock), beside bin/ in a build tree, the system's directories when installed.
// Texts end in "/".

#include <string>

// `dir` with a final "/", the directory created with mode 0700 when nothing of that name exists
// (the creation is not examined: a failure shows where the directory is used). An installed
// package brings its directories with the group's access, so this only makes a build tree's.
std::string PrivateDir(const std::string& dir);
