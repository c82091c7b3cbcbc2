#pragma once
// Where an installation lies: the parent of the directory that holds the running executable
// (<build>/ for <build>/bin/memora, /opt/memora/ for /opt/memora/bin/memora). The program and its
// tools all find the installation's "data" and "var" directories and memora.conf from it.

#include <string>

// The base directory of the running executable, ending in "/"; empty when /proc/self/exe cannot
// be read.
std::string ExecutableBaseDir();
