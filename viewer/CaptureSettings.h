// The viewer's five user settings as plain records, copied by value.
#pragma once

#include <cstddef>
#include <cstdint>

// Room of CaptureSettings::CapturePath, terminator included.
inline constexpr std::size_t kCapturePathSize = 260;

// Quick-capture file formats (ImageFormat). Any other value means bitmap.
// The numbers are stored: a new format takes the next free one, so a viewer
// that does not know it writes bitmaps for it, as for any unknown value.
inline constexpr std::int32_t kImageFormatJpeg = 1;
inline constexpr std::int32_t kImageFormatBitmap = 2;
inline constexpr std::int32_t kImageFormatGif = 3;
inline constexpr std::int32_t kImageFormatPng = 4;

// The frame delays FrameDelay may hold, in hundredths of a second: what its
// signed 16 bits hold above 0. A stored value outside is read as the default
// (SettingsStore::Load) and never written into the record.
inline constexpr std::int16_t kMinFrameDelay = 1;
inline constexpr std::int16_t kMaxFrameDelay = 32767;

// The settings record: 272 bytes, fixed layout.
//
//   offset  size  field
//   0       260   CapturePath   folder of quick captures, NUL-terminated UTF-8,
//                               normally ending with "/"
//   260     4     ImageFormat   1 JPEG, 2 Windows bitmap, 3 GIF, 4 PNG
//   264     2     FrameDelay    hundredths of a second per animation frame,
//                               1 to 32767
//   266     2     Loops         loop count written into animated GIFs
//   268     4     Disposal      disposal method written into animated GIFs
struct CaptureSettings {
    char CapturePath[kCapturePathSize];
    std::int32_t ImageFormat;
    std::int16_t FrameDelay;
    std::int16_t Loops;
    std::int32_t Disposal;
};
static_assert(sizeof(CaptureSettings) == 272);
static_assert(offsetof(CaptureSettings, ImageFormat) == 260);
static_assert(offsetof(CaptureSettings, FrameDelay) == 264);
static_assert(offsetof(CaptureSettings, Disposal) == 268);

// The animation fields as the GIF options dialog hands them back (8 bytes).
struct GifOptions {
    std::int16_t FrameDelay;
    std::int16_t Loops;
    std::int32_t Disposal;
};
static_assert(sizeof(GifOptions) == 8);
