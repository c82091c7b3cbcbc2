#include "app/AppDirs.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

}  // namespace

std::string ExecutableBaseDir()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) {
        return {};
    }
    return WithSlash(exe.parent_path().parent_path().lexically_normal().string());
}

std::string PrivateSubDir(const std::string& baseDir, const std::string& name)
{
    const std::string dir = WithSlash(baseDir) + name;
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0) {
        (void)::mkdir(dir.c_str(), 0700);
    }
    return WithSlash(dir);
}
