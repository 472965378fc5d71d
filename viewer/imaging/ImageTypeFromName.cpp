/*
 * Raises a name's last four characters to upper case by ASCII arithmetic, independent of the
 * locale, and compares them exactly.
 */
#include "viewer/imaging/ImageTypeFromName.h"

#include <cstddef>

#include "platform/imagekit/Image.h"

int ImageTypeFromName(std::string_view name) {
    // Also keeps name.size() - 4 below from wrapping around.
    if (name.size() < 5) {
        return imagekit::kTypeNone;
    }
    char ext[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = name[name.size() - 4 + i];
        ext[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view upper(ext, 4);
    if (upper == ".JPG") {
        return imagekit::kTypeJpeg;
    }
    if (upper == ".GIF") {
        return imagekit::kTypeGif;
    }
    if (upper == ".BMP") {
        return imagekit::kTypeBmp;
    }
    return imagekit::kTypeNone;
}
