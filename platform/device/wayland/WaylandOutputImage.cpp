#include "platform/device/wayland/WaylandOutputImage.h"

#include <cstring>

void LogicalSize(int transform, int width, int height, int* logicalWidth, int* logicalHeight) {
    const bool turned = (transform & 1) != 0;  // 90 or 270, flipped or not
    *logicalWidth = turned ? height : width;
    *logicalHeight = turned ? width : height;
}

void ToLogicalPicture(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                      bool yInvert, int transform, std::uint32_t* out) {
    int lw = 0;
    int lh = 0;
    LogicalSize(transform, width, height, &lw, &lh);
    auto pixel = [&](int bx, int by) {
        const int row = yInvert ? height - 1 - by : by;
        std::uint32_t v;
        std::memcpy(
            &v, buffer + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(bx) * 4,
            4);
        return v;
    };
    if ((transform & 7) == 0) {
        for (int y = 0; y < lh; ++y) {
            const int row = yInvert ? height - 1 - y : y;
            std::memcpy(out + static_cast<std::size_t>(y) * lw,
                        buffer + static_cast<std::size_t>(row) * stride,
                        static_cast<std::size_t>(lw) * 4);
        }
        return;
    }
    for (int y = 0; y < lh; ++y) {
        for (int x = 0; x < lw; ++x) {
            // The buffer pixel that the logical pixel (x, y) shows.
            int bx = 0;
            int by = 0;
            switch (transform & 7) {
                case 1:  // 90
                    bx = y;
                    by = height - 1 - x;
                    break;
                case 2:
                    bx = width - 1 - x;
                    by = height - 1 - y;
                    break;
                case 3:  // 270
                    bx = width - 1 - y;
                    by = x;
                    break;
                case 4:
                    bx = width - 1 - x;
                    by = y;
                    break;
                case 5:
                    bx = y;
                    by = x;
                    break;
                case 6:
                    bx = x;
                    by = height - 1 - y;
                    break;
                default:  // 7
                    bx = width - 1 - y;
                    by = height - 1 - x;
                    break;
            }
            out[static_cast<std::size_t>(y) * lw + x] = pixel(bx, by);
        }
    }
}
