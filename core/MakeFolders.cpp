/*
 * Creates the path level by level from the top, then lets a final stat decide the result.
 */
#include "core/MakeFolders.h"

#include <sys/stat.h>

#include <cerrno>

bool MakeFolders(const std::string& folder) {
    // Starting at 1 keeps a leading '/' from giving an empty name.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string level = folder.substr(0, at);
            if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
