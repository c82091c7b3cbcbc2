/*
 * Derives the installation's base directory from the /proc/self/exe link, by dropping the file
 * name and then its directory.
 */
#include "runtime/ExecutableDir.h"

#include <filesystem>

std::string ExecutableBaseDir()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) {
        return {};
    }
    std::string dir = exe.parent_path().parent_path().lexically_normal().string();
    // /bin/memora gives "/", which must not get a second slash.
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir;
}
