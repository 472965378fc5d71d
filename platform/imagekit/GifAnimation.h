// The animated GIF encoder: several pictures into one GIF89a file.
//
// The file, all numbers little-endian:
//   1. "GIF89a"; screen descriptor with the first frame's size, packed byte
//      0xE7 for 256 colours (global table present, colour resolution 7 bits,
//      256 entries), background 0, aspect 0; the global table = the first
//      frame's table.
//   2. When the loop count is not 1: application extension "NETSCAPE2.0"
//      with one sub-block 1, max(loop count - 1, 0) as 16 bits (0 = repeat
//      without end).
//   3. First frame: control extension (disposal method, transparency flag
//      clear, the frame's delay, transparent index byte 255); the comment
//      extension (one sub-block; none for an empty comment); image descriptor
//      at 0,0 without local table; LZW pixels, minimum code size 8.
//   4. Every further frame: control extension with its own delay; image
//      descriptor with a local table of its colours (packed byte 0x87 for 256)
//      and the table; LZW pixels.
//   5. Trailer ";".
// A frame whose image has a transparent index within its table is written
// with the transparency flag set and that index.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/imagekit/Image.h"

namespace imagekit {

class GifAnimation {
public:
    // Longest comment kept (one GIF sub-block).
    static constexpr std::size_t kMaxComment = 255;

    // Comment written after the first frame's control extension; longer text
    // is cut to kMaxComment bytes. Empty (the default): no comment.
    void SetComment(std::string_view text);
    std::string_view GetComment() const { return {m_comment, m_commentLength}; }
    // Loop count as the viewer counts it: 0 (the default) repeats without end,
    // 1 plays once (no looping extension), n > 1 plays n times; a negative
    // count is written as 0 (without end), one above 65536 as 65535.
    void SetLoops(int loops) { m_loops = loops; }
    int GetLoops() const { return m_loops; }
    // Disposal method (0..7) written for every picture; default 0.
    void SetDisposalMethod(int method) { m_disposal = method; }
    int GetDisposalMethod() const { return m_disposal; }

    // Writes frames[0..count-1] as one animated GIF into file (left open).
    // Every frame must be valid, have 8 bits per pixel or fewer and fit
    // within the first frame's size; each keeps its own delay
    // (Image::SetFrameDelay). With localColourTables every frame after the
    // first carries its own table; without, only those whose table differs
    // from the first frame's. False for an empty list, an unfit frame or a
    // write failure, with GetLastError() set; the file may then hold part of
    // the animation.
    bool Encode(std::FILE* file, const Image* const* frames, int count, bool localColourTables);

    const std::string& GetLastError() const { return m_lastError; }

private:
    void SetLastError(const char* text);

    char m_comment[kMaxComment] = {};
    std::size_t m_commentLength = 0;
    int m_loops = 0;
    int m_disposal = 0;
    std::string m_lastError;
};

}  // namespace imagekit
