// The blocks of a GIF89a file, written in the order the caller asks for them
// (internal to the kit). giflib does the LZW coding of the pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include <gif_lib.h>

#include "platform/imagekit/Image.h"

namespace imagekit {

// Every step returns nullptr on success or a short error text; after a
// failure nothing more should be written. The file stays open.
class GifWriter {
public:
    explicit GifWriter(std::FILE* file) : m_file(file) {}
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Header "GIF89a" and the logical screen descriptor (colour resolution
    // 7 bits, background 0, aspect 0) followed by table as the global
    // colour table (red, green, blue per entry; entries a power of two, 2 to
    // 256).
    const char* Begin(std::int32_t width, std::int32_t height, const RgbQuad* table, int entries);
    // Application extension "NETSCAPE2.0" with one sub-block 1, count (16 bits).
    const char* PutLoopCount(int count);
    // Graphic control extension: disposal method, delay in hundredths of a
    // second, transparency flag set only for an index within the table
    // (otherwise the index byte is 255).
    const char* PutControl(int disposal, int delay, int transparentIndex, int entries);
    // Comment extension of one sub-block (at most 255 bytes; empty: nothing).
    const char* PutComment(std::string_view text);
    // Image descriptor at 0,0 of the frame's size, not interlaced, with the
    // frame's colour table as a local table when localTable is set; then the
    // LZW-coded pixels (minimum code size = table bits, at least 2).
    const char* PutPicture(const Image& frame, bool localTable);
    // Trailer ";"; flushes the stream.
    const char* Finish();

private:
    static int Output(GifFileType* gif, const GifByteType* data, int length);
    const char* Check(int result, const char* text);

    std::FILE* m_file;
    GifFileType* m_gif = nullptr;
    bool m_writeFailed = false;
};

// Bits of a table of entries colours (entries a power of two, 2 to 256).
int GifTableBits(int entries);

}  // namespace imagekit
