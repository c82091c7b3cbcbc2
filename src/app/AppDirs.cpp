#include "app/AppDirs.h"

#include <sys/stat.h>


namespace {

std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

}  // namespace

std::string PrivateSubDir(const std::string& baseDir, const std::string& name)
{
    const std::string dir = WithSlash(baseDir) + name;
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0) {
        (void)::mkdir(dir.c_str(), 0700);
    }
    return WithSlash(dir);
}
