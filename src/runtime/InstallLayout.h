#pragma once
// Where an installation keeps its files. A program started from the program directory chosen at
// configure time (an installed package: /usr/bin) uses the system's directories chosen with it
// (/etc/memora, /var/lib/memora, /var/backups/memora). A program started from anywhere else (a build
// tree, an unpacked package, scripts/run) keeps everything in its base directory, the parent of its
// bin/ (runtime/ExecutableDir.h): memora.conf, data/, var/ and backups/ side by side.

#include <string>

struct InstallLayout {
    std::string confFile;   // memora.conf
    std::string dataDir;    // the store; ends in "/"
    std::string varDir;     // the single-instance lock, the simulated reader's card; ends in "/"
    std::string backupDir;  // memora-backup's copies; ends in "/"
    bool installed = false; // the system's directories rather than a base directory
};

// The layout under the base directory `baseDir` (what --base DIR names).
InstallLayout LayoutUnderBase(const std::string& baseDir);

// The layout of the running program: the system's directories when it runs from the configured
// program directory, else the layout under its base directory.
InstallLayout LayoutOfThisProgram();

// The layout under `baseDir` when one was chosen (--base DIR), else the running program's own.
InstallLayout LayoutOf(const std::string& chosenBaseDir);
