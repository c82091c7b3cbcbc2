// The installation's directories; see InstallLayout.h. The MEMORA_INSTALLED_* paths come from the
// build's configuration (GNUInstallDirs).

#include "runtime/InstallLayout.h"

#include "runtime/ExecutableDir.h"

#include <filesystem>

namespace {

// An empty directory stays empty, so that names relative to it stay relative.
std::string WithSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

}  // namespace

InstallLayout LayoutUnderBase(const std::string& baseDir)
{
    const std::string base = WithSlash(baseDir);
    return {base + "memora.conf", base + "data/", base + "var/", base + "backups/", false};
}

InstallLayout LayoutOfThisProgram()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && exe.parent_path().lexically_normal() == std::filesystem::path(MEMORA_INSTALLED_BINDIR).lexically_normal()) {
        return {WithSlash(MEMORA_INSTALLED_CONFDIR) + "memora.conf", WithSlash(MEMORA_INSTALLED_STATEDIR),
                WithSlash(MEMORA_INSTALLED_STATEDIR), WithSlash(MEMORA_INSTALLED_BACKUPDIR), true};
    }
    return LayoutUnderBase(ExecutableBaseDir());
}

InstallLayout LayoutOf(const std::string& chosenBaseDir)
{
    return chosenBaseDir.empty() ? LayoutOfThisProgram() : LayoutUnderBase(chosenBaseDir);
}
