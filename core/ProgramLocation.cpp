/*
 * Derives paths from the running executable's link, so neither the working directory nor argv[0]
 * matters. An unreadable link passes through each function as an empty string.
 */
#include "core/ProgramLocation.h"

#include <unistd.h>

#ifndef VISTREL_PRIVATE_FROM_BIN
#error "VISTREL_PRIVATE_FROM_BIN is set by core/CMakeLists.txt"
#endif

std::string ProgramFolder() {
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // Keeps the slash, so names can be appended directly: "/usr/bin/quillmoor" gives "/usr/bin/".
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

std::string PrivateFolder() {
    const std::string folder = ProgramFolder();
    return folder.empty() ? folder : folder + VISTREL_PRIVATE_FROM_BIN "/";
}

std::string FindShippedFile(const std::string& name) {
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        return {};
    }
    for (const std::string& candidate : {folder + name, PrivateFolder() + name}) {
        if (::access(candidate.c_str(), F_OK) == 0) {
            return candidate;
        }
    }
    return {};
}
