// The image file type a file name selects by its extension.
#pragma once

#include <string_view>

// 0 = none, 1 = Windows bitmap (".BMP"), 2 = GIF (".GIF"), 3 = JPEG (".JPG"):
// the last four characters compared without regard to case. Names shorter
// than 5 characters give 0 (so ".GIF" alone is no GIF). The codes are the
// image kit's (imagekit::ImageType).
int ImageTypeFromName(std::string_view name);
