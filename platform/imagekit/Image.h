// A packed-bitmap image: the container the viewer keeps its pictures in and
// writes and reads image files through.
//
// Pixels are stored as a packed device-independent bitmap: a 40-byte
// information header, the colour table (8 bits or fewer), then the rows,
// bottom row first, each padded to a multiple of 4 bytes; 24-bit pixels are
// blue, green, red.
//
//   offset  size  information header field (little-endian)
//   0       4     header size, 40
//   4       4     width
//   8       4     height (positive: rows bottom-up)
//   12      2     planes, 1
//   14      2     bits per pixel: 1, 4, 8 or 24
//   16      4     compression, 0 (none)
//   20      4     size of the pixel rows in bytes
//   24      4     horizontal pixels per metre (3780 at 96 dpi)
//   28      4     vertical pixels per metre
//   32      4     colour-table entries in use (2^bpp for 8 bits or fewer, else 0)
//   36      4     important colours, 0
//
// Nothing here throws: a failed allocation makes the operation fail (false or
// nullptr, GetLastError() says why) and leaves the image as it was. One
// thread at a time may change an image; const operations may run on several
// threads at once, and distinct images are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace imagekit {

// File type codes.
enum ImageType : int {
    kTypeNone = 0,
    kTypeBmp = 1,
    kTypeGif = 2,
    kTypeJpeg = 3,
};

// Largest image that may be created or decoded (either side, and in total).
inline constexpr std::int64_t kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = 64ll * 1024 * 1024;

// Size of the information header at the start of the packed bitmap.
inline constexpr std::size_t kInfoHeaderSize = 40;

// One colour-table entry, in the packed bitmap's byte order.
struct RgbQuad {
    std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

class Image {
public:
    Image() = default;
    // Exact copy, like Copy(other). Should the copy's memory not be available
    // the new image is empty (check IsValid()).
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image() = default;

    // Makes a new image of width x height at bpp 1, 4, 8 or 24 (previous
    // content released). Pixels and colour table are zero. Returns the pixel
    // area, or nullptr (image left empty) for bad or oversized arguments or a
    // failed allocation. The settings are kept.
    std::uint8_t* Create(std::int32_t width, std::int32_t height, int bpp);
    // Releases the pixels; the settings are kept.
    void Destroy();
    bool IsValid() const { return m_dib != nullptr; }

    // Exact copy of size, depth, colour table, pixels and settings. Copying an
    // empty image empties this one. False (this image unchanged) when memory
    // is short.
    bool Copy(const Image& source);

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    int GetBpp() const { return m_bpp; }
    // Bytes per stored row (padded to a multiple of 4).
    std::size_t GetEffWidth() const;
    // First byte of the bottom row; nullptr for an empty image.
    std::uint8_t* GetBits();
    const std::uint8_t* GetBits() const;
    // The packed bitmap (40-byte header, table, rows); nullptr when empty.
    const std::uint8_t* GetDIB() const { return m_dib.get(); }
    std::size_t GetDIBSize() const { return m_dib ? m_dibSize : 0; }
    // The packed bitmap as one block of its own (for the clipboard); empty
    // when the image is empty or memory is short.
    std::vector<std::uint8_t> CopyToHandle() const;

    // Colour table (8 bits or fewer): 2^bpp entries; nullptr and 0 for 24
    // bits or an empty image.
    const RgbQuad* GetPalette() const;
    int GetPaletteSize() const;
    // Copies min(count, GetPaletteSize()) entries from the start of the table.
    void SetPalette(const RgbQuad* entries, int count);

    // Single pixels, x from the left and y counted in stored rows (0 = the
    // bottom row of the picture). Out-of-range coordinates read as 0 / black
    // and are ignored when written. Indexes are for 8 bits or fewer; colours
    // work at every depth (for a table image GetPixelColour looks the index
    // up, SetPixelColour is ignored).
    std::uint8_t GetPixelIndex(std::int32_t x, std::int32_t y) const;
    void SetPixelIndex(std::int32_t x, std::int32_t y, std::uint8_t index);
    RgbQuad GetPixelColour(std::int32_t x, std::int32_t y) const;
    void SetPixelColour(std::int32_t x, std::int32_t y, RgbQuad colour);

    // In-place operations; false on failure (image unchanged), also for an
    // empty image.
    bool Flip();  // upside down (top row becomes bottom row)
    // Quarter turn clockwise as the picture is seen: the top-left pixel ends
    // at the top-right. Width and height are exchanged.
    bool RotateRight();
    // Quarter turn counter-clockwise: the top-left pixel ends at the
    // bottom-left. Width and height are exchanged.
    bool RotateLeft();
    bool Rotate180();  // half turn
    // Writes memory rows [firstRow, firstRow + rowCount) of this 8- or 24-bit
    // image into target turned by quarterTurns clockwise quarter turns (1, 2
    // or 3, as RotateRight, Rotate180, RotateLeft): target must be valid,
    // of this depth and of the turned size; its other pixels stay as they
    // are. False (nothing written) otherwise. For updating a turned copy
    // after a change of some rows.
    bool TurnRowsInto(int quarterTurns, std::int32_t firstRow, std::int32_t rowCount,
                      Image* target) const;
    // To bpp (4, 8 or 24, not below the current depth) through the colour
    // table; no change if already there.
    bool IncreaseBpp(int bpp);
    // To bpp (1, 4 or 8) onto table (2^bpp entries), or onto the standard
    // table of that depth when table is nullptr. Every pixel maps to the
    // nearest of the first importantColours entries (all entries when 0 or
    // more than the table holds): least sum of squared differences of red,
    // green and blue, the lower index on a tie. With errorDiffusion each
    // pixel's difference is passed on within the stored row order: 7/16 to
    // the next pixel of the row and 2/16, 4/16 and 1/16 to the pixels before,
    // at and after it in the next stored row, each result held within 0..255.
    // The image's colour table becomes table.
    bool DecreaseBpp(int bpp, bool errorDiffusion, const RgbQuad* table, int importantColours);

    // Files through an open stream (not closed here). Decode with kTypeNone
    // tries every known type. False on failure, with GetLastError() set; a
    // failed Decode leaves the image empty. Decoding keeps the settings except
    // those the file carries (resolution; GIF delay and transparent index).
    //   kTypeBmp:  Windows bitmap, no compression; reads 1, 4, 8 and 24 bits,
    //              bottom-up and top-down.
    //   kTypeJpeg: JFIF at the JPEG quality and resolution; writes 24-bit
    //              colour or 8-bit grey (identity grey table); reads colour
    //              (24 bits) and grey (8 bits with a grey table).
    //   kTypeGif:  GIF89a of one picture, 8 bits or fewer (see GifAnimation.h
    //              for several); reads the first picture with its table.
    bool Encode(std::FILE* file, int type);
    bool Decode(std::FILE* file, int type);

    // Settings that travel with the image.
    void SetJpegQuality(int quality) { m_jpegQuality = quality; }
    int GetJpegQuality() const { return m_jpegQuality; }
    void SetFrameDelay(int hundredths) { m_frameDelay = hundredths; }
    int GetFrameDelay() const { return m_frameDelay; }
    void SetXDpi(int dpi);
    void SetYDpi(int dpi);
    int GetXDpi() const { return m_xDpi; }
    int GetYDpi() const { return m_yDpi; }
    void SetTransparentIndex(int index) { m_transparentIndex = index; }  // -1 = none
    int GetTransparentIndex() const { return m_transparentIndex; }
    const std::string& GetLastError() const { return m_lastError; }

private:
    friend struct ImageAccess;

    void SetLastError(const char* text);

    // Makes the pixel memory for width x height x bpp (replacing the previous
    // pixels on success). The colour table is cleared, and the rows too when
    // clearPixels; otherwise only the last word of each row (its padding) is.
    // Checks the limits; false (image unchanged) with the last error set when
    // they are exceeded or memory is short.
    bool Allocate(std::int32_t width, std::int32_t height, int bpp, bool clearPixels);
    // Takes over a prepared buffer of the given geometry, header included.
    void Adopt(std::unique_ptr<std::uint8_t[]> dib, std::size_t size, std::int32_t width,
               std::int32_t height, int bpp);
    void WriteHeader();
    // Moves the pixel memory and geometry of other into this image.
    void TakePixels(Image& other);
    // Turns by quarter turns clockwise (1, 2 or 3).
    bool Turn(int quarterTurns);
    std::uint8_t* Row(std::int32_t storedRow);
    const std::uint8_t* Row(std::int32_t storedRow) const;
    RgbQuad* Palette();
    void CopySettings(const Image& source);

    std::unique_ptr<std::uint8_t[]> m_dib;
    std::size_t m_dibSize = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    int m_bpp = 0;
    int m_jpegQuality = 90;
    int m_xDpi = 96;
    int m_yDpi = 96;
    int m_frameDelay = 0;
    int m_transparentIndex = -1;
    std::string m_lastError;
};

// Bytes of one stored row of width pixels at bpp, padded to 4 bytes.
inline std::uint64_t RowBytes(std::int64_t width, int bpp) {
    return ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bpp) + 31) / 32) * 4;
}

// True when width x height lies within kMaxImageSide and kMaxImagePixels.
inline bool SizeWithinLimits(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace imagekit
