/*
 * Turns a directory path into a prefix that file names can be appended to; an empty path stays
 * empty and creates nothing.
 */
#include "app/AppDirs.h"

#include <sys/stat.h>

std::string PrivateDir(const std::string& dir)
{
    const std::string withSlash = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    struct stat status {};
    if (!withSlash.empty() && ::stat(withSlash.c_str(), &status) != 0) {
        (void)::mkdir(withSlash.c_str(), 0700);
    }
    return withSlash;
}
