/*
 * Writes and removes a small shell script that starts one program with its arguments. Both
 * functions take the path from EntryPath, so the entry that is removed is the one that was
 * written. The script is built in memory, then written through CReplacingFile and committed only
 * after a complete write.
 */
#include "platform/devicelink/HandheldStartEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ReplacingFile.h"
#include "platform/devicelink/ShellQuote.h"

namespace {

std::string EntryPath(const std::string& root) {
    return root + "/" + kHandheldAutostartFolder + "/" + kHandheldAgentEntry;
}

}  // namespace

bool WriteHandheldStartEntry(const std::string& root, const std::string& programPath,
                             const std::string& arguments, std::string* error) {
    const std::string folder = root + "/" + kHandheldAutostartFolder;
    // Makes one level only, so root itself must exist.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "the folder " + folder + " cannot be made: " + std::strerror(errno);
        return false;
    }
    std::string script =
        "#!/bin/sh\n"
        "# Made by Connect To Device (\"Start the agent with the device\").\n"
        "exec ";
    script.append(ShellQuote(programPath));
    std::size_t start = 0;
    // Splits at spaces only: "-a  -b" gives '-a' and '-b', the empty piece between the two spaces
    // being skipped. Quotes in arguments do not group words; they are passed on as characters.
    while (start < arguments.size()) {
        std::size_t end = arguments.find(' ', start);
        if (end == std::string::npos) {
            end = arguments.size();
        }
        if (end > start) {
            script.append(" ").append(ShellQuote(arguments.substr(start, end - start)));
        }
        start = end + 1;
    }
    script.append("\n");
    CReplacingFile file;
    int failure = file.Open(EntryPath(root));
    if (failure == 0 &&
        std::fwrite(script.data(), 1, script.size(), file.Stream()) != script.size()) {
        // A short write must give a non-zero failure, or the incomplete script would be committed
        // below.
        failure = errno != 0 ? errno : EIO;
    }
    if (failure == 0) {
        failure = file.Commit();
    }
    if (failure != 0) {
        *error =
            "the start entry " + EntryPath(root) + " cannot be written: " + std::strerror(failure);
        return false;
    }
    return true;
}

bool RemoveHandheldStartEntry(const std::string& root, std::string* error) {
    const std::string path = EntryPath(root);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "the start entry " + path + " cannot be removed: " + std::strerror(errno);
        return false;
    }
    return true;
}
