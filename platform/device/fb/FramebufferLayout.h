// The layout of a Linux framebuffer's visible screen, as the kernel's
// fb_var_screeninfo and fb_fix_screeninfo give it.
//
// The visible screen starts at byte yoffset * lineLength + xoffset * bytes
// per pixel of the framebuffer memory (the pan offset); each row is
// lineLength bytes from the next, which may be more than width * bytes per
// pixel. A pixel's colours sit at the bit offsets and lengths of the three
// bitfields, in the machine's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/device/Rgb555Conversion.h"

struct FramebufferBitfield {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct FramebufferLayout {
    std::uint32_t width = 0;   // xres
    std::uint32_t height = 0;  // yres
    std::uint32_t xoffset = 0;
    std::uint32_t yoffset = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t lineLength = 0;  // bytes from one row to the next
    FramebufferBitfield red;
    FramebufferBitfield green;
    FramebufferBitfield blue;
    std::size_t memorySize = 0;  // smem_len: bytes that may be mapped
};

// Reads the layout of the framebuffer device open on fd (the two
// FBIOGET_*SCREENINFO requests); false when fd is not a framebuffer.
bool ReadFramebufferLayout(int fd, FramebufferLayout* out);

// The pixel format of the layout, for the 5-5-5 conversion.
ScreenPixelFormat PixelFormatOf(const FramebufferLayout& layout);

// Whether the visible screen lies inside memorySize bytes and its format
// converts (16, 24 or 32 bits per pixel).
bool IsUsableLayout(const FramebufferLayout& layout);

// Byte offset of the visible screen's top-left pixel.
std::size_t VisibleStart(const FramebufferLayout& layout);
