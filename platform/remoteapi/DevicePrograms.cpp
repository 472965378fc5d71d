/*
 * Holds the rules about program names and folder paths that do not depend on the kind of link,
 * working on the text alone without touching a device.
 */
#include "platform/remoteapi/DevicePrograms.h"

#include <cstring>

#include "platform/remoteapi/CallResult.h"

bool IsDeviceProgramName(std::string_view name) {
    // Shorter names would make size() - 4 wrap around; ".exe" itself passes.
    if (name.size() < 4) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - 4);
    // Setting bit 0x20 folds ASCII case: 'E' is 0x45 and becomes 0x65, 'e'.
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' &&
           (tail[3] | 0x20) == 'e';
}

std::vector<std::string> ProgramCandidates(const std::string& image) {
    // Either slash makes it a path, so "sub/a.exe" gets no folder put before it.
    if (image.find_first_of("\\/") == std::string::npos) {
        return {"\\windows\\" + image, "\\" + image};
    }
    return {image};
}

std::int32_t WriteSpecialFolderPath(std::int32_t folder, std::uint32_t length, CeWChar* buffer) {
    std::u16string path;
    switch (folder) {
        case CE_CSIDL_PROGRAMS:
            path = u"\\Programs";
            break;
        case CE_CSIDL_WINDOWS:
            path = u"\\windows";
            break;
        default:
            SetCallResult(CE_ERROR_INVALID_PARAMETER);
            return 0;
    }
    // "\windows" has 8 characters and needs a length of 9; the returned length leaves the
    // terminator out.
    if (buffer == nullptr || length < path.size() + 1) {
        SetCallResult(CE_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(CeWChar));
    SetCallResult(CE_ERROR_SUCCESS);
    return static_cast<std::int32_t>(path.size());
}
