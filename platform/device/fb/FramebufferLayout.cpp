/*
 * Turns the kernel's description of a framebuffer into byte offsets and colour masks, and decides
 * whether the described screen can be read in bounds. ReadFramebufferLayout fills the layout from
 * two ioctl requests; the other functions are plain arithmetic on it. IsUsableLayout builds on
 * PixelFormatOf and VisibleStart, so rows of an accepted layout can be walked by lineLength
 * without leaving memorySize.
 */
#include "platform/device/fb/FramebufferLayout.h"

#include <linux/fb.h>
#include <sys/ioctl.h>

namespace {

// Gives length one-bits moved up by offset: offset 11 and length 5 give 0x1F << 11 = 0xF800. An
// empty field, or one that passes bit 31, gives 0.
std::uint32_t MaskOf(const FramebufferBitfield& field) {
    if (field.length == 0 || field.length > 32 || field.offset >= 32 ||
        field.offset + field.length > 32) {
        return 0;
    }
    // Computed in 64 bits because length may be 32, and shifting a 32-bit value by 32 is
    // undefined.
    const std::uint64_t bits = (std::uint64_t{1} << field.length) - 1;
    return static_cast<std::uint32_t>(bits << field.offset);
}

}  // namespace

bool ReadFramebufferLayout(int fd, FramebufferLayout* out) {
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (::ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 ||
        ::ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
        return false;
    }
    FramebufferLayout layout;
    layout.width = var.xres;
    layout.height = var.yres;
    layout.xoffset = var.xoffset;
    layout.yoffset = var.yoffset;
    layout.bitsPerPixel = var.bits_per_pixel;
    layout.lineLength = fix.line_length;
    layout.red = {var.red.offset, var.red.length};
    layout.green = {var.green.offset, var.green.length};
    layout.blue = {var.blue.offset, var.blue.length};
    layout.memorySize = fix.smem_len;
    if (out != nullptr) {
        *out = layout;
    }
    return true;
}

ScreenPixelFormat PixelFormatOf(const FramebufferLayout& layout) {
    ScreenPixelFormat format;
    format.bitsPerPixel = static_cast<int>(layout.bitsPerPixel);
    format.redMask = MaskOf(layout.red);
    format.greenMask = MaskOf(layout.green);
    format.blueMask = MaskOf(layout.blue);
    format.bigEndian =
        false;  // the framebuffer holds pixels in the CPU's order: little-endian here
    return format;
}

std::size_t VisibleStart(const FramebufferLayout& layout) {
    return static_cast<std::size_t>(layout.yoffset) * layout.lineLength +
           static_cast<std::size_t>(layout.xoffset) * (layout.bitsPerPixel / 8);
}

bool IsUsableLayout(const FramebufferLayout& layout) {
    if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFF ||
        layout.height > 0x7FFF || !IsConvertibleFormat(PixelFormatOf(layout))) {
        return false;
    }
    const std::size_t bytesPerPixel = layout.bitsPerPixel / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * bytesPerPixel;
    // A row of the visible screen, from its pan offset on, stays within its line.
    if (layout.xoffset > 0x7FFF || layout.yoffset > 0xFFFF ||
        layout.xoffset * bytesPerPixel + rowBytes > layout.lineLength) {
        return false;
    }
    // The last row counts only its visible bytes, not a whole line. For 1920x1080 at 32 bits with
    // lineLength 7680 and yoffset 1080, the start is 8294400 and the end 16588800.
    const std::size_t end = VisibleStart(layout) +
                            static_cast<std::size_t>(layout.height - 1) * layout.lineLength +
                            rowBytes;
    return end <= layout.memorySize;
}
