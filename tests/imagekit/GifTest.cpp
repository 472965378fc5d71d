/*
 * Checks GIF writing and reading, for single pictures and animations, byte by byte and against
 * giflib. Frame() builds small pictures, which are encoded into memory and walked with a Blocks
 * cursor; its reads consume what they check, so the calls must follow the order of blocks in the
 * file. Tests that index the bytes directly rely on the same layout: 13 bytes of header and screen
 * descriptor, then a 768-byte table when there are 256 colours. Decoding is tried on the kit's
 * output, on damaged copies of it and on a file made by giflib. Images store the bottom row first
 * and GIF the top row, hence the flipped row numbers.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "TestImages.h"
#include "platform/imagekit/GifAnimation.h"
#include "platform/imagekit/Image.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TempFolder.h"

using test_support::LargestAllocation;
using test_support::ResetLargestAllocation;
namespace {

using imagekit::GifAnimation;
using imagekit::Image;
using imagekit::kTypeGif;
using imagekit::RgbQuad;
using testimages::Bytes;
using testimages::DecodeFromBytes;
using testimages::EncodeToBytes;

const char kComment[] = "Norvale Vistrel Animation Workshop";

// Reads a GIF block by block, checking bytes as it goes.
class Blocks {
public:
    // Keeps a reference, not a copy, so the buffer must outlive the reader; a temporary must not
    // be passed.
    explicit Blocks(const Bytes& bytes) : m_bytes(bytes) {}

    bool AtEnd() const { return m_at >= m_bytes.size(); }
    std::size_t Offset() const { return m_at; }
    // Past the end this gives 0 and stays put. Zeros expected there would still match, so the
    // block tests finish by looking for the ';' trailer, which a read past the end cannot supply.
    std::uint8_t Byte() { return m_at < m_bytes.size() ? m_bytes[m_at++] : 0; }
    int Word() {
        // The low byte is read in its own statement because C++ does not fix the order in which
        // the two operands of | are evaluated.
        const int low = Byte();
        return low | Byte() << 8;
    }
    // The result has n bytes even when the data runs out, with zeros filling the rest.
    Bytes Take(std::size_t n) {
        Bytes out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(Byte());
        }
        return out;
    }
    // The bytes of a table of n entries as red, green, blue.
    static Bytes TableOf(const Image& image) {
        Bytes out;
        for (int i = 0; i < image.GetPaletteSize(); ++i) {
            const RgbQuad& c = image.GetPalette()[i];
            // RgbQuad keeps blue first while GIF tables keep red first, so the members are picked
            // by name and the fourth is dropped. A full palette gives 3 * 256 = 768 bytes.
            out.insert(out.end(), {c.red, c.green, c.blue});
        }
        return out;
    }
    // Skips data sub-blocks up to and including the zero-length one;
    // returns how many data bytes they held.
    std::size_t SkipSubBlocks() {
        std::size_t total = 0;
        // For the bytes 02 a b 01 c 00 this returns 3 and stops after the 00. A length that
        // reaches beyond the data moves the position past the end, where AtEnd() stops the loop.
        for (std::uint8_t n = Byte(); n != 0 && !AtEnd(); n = Byte()) {
            total += n;
            m_at += n;
        }
        return total;
    }

private:
    const Bytes& m_bytes;
    std::size_t m_at = 0;
};

// An 8-bit frame of 5 x 3 with its own table: entry i = (i + k, 2i, 255 - i).
Image Frame(int k, int delay) {
    Image image;
    image.Create(5, 3, 8);
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i) {
        // The initialisers go blue, green, red. The casts wrap at 256, so entry 200 has green 400
        // - 256 = 144.
        table[i] = RgbQuad{static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(2 * i),
                           static_cast<std::uint8_t>(i + k), 0};
    }
    image.SetPalette(table, 256);
    for (int s = 0; s < 3; ++s) {
        for (int x = 0; x < 5; ++x) {
            // Without k the indexes are 0, 7, 14, 50, 57 and so on up to 214, all different, so a
            // swapped row or column shows. For them to stay below 256, k may be at most 41.
            image.SetPixelIndex(x, s, static_cast<std::uint8_t>(x * 50 + s * 7 + k));
        }
    }
    image.SetFrameDelay(delay);
    return image;
}

// Encodes into memory and returns an empty buffer on failure, which is how the tests detect a
// refusal; the reason stays in gif.GetLastError().
Bytes EncodeAnimation(GifAnimation& gif, const Image* const* frames, int count, bool local) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    const bool ok = gif.Encode(file, frames, count, local);
    // The stream must be closed before data and size are read, since open_memstream only
    // guarantees them after a flush or close. The buffer then belongs to the caller, so it is
    // freed below even if encoding failed.
    std::fclose(file);
    Bytes bytes;
    if (ok) {
        bytes.assign(data, data + size);
    }
    std::free(data);
    return bytes;
}

// Consumes the 8 bytes of a graphic control extension: introducer, label, length 4, packed flags,
// delay in hundredths of a second, transparent index and terminator. The index byte of 255 has no
// effect because the transparency flag, bit 0 of the packed byte, is clear.
void ExpectControl(Blocks& b, int delay, const char* what) {
    EXPECT_EQ(b.Byte(), 0x21) << what;
    EXPECT_EQ(b.Byte(), 0xF9) << what;
    EXPECT_EQ(b.Byte(), 4) << what;
    EXPECT_EQ(b.Byte(), 0x00) << what << ": disposal 0, no transparency";
    EXPECT_EQ(b.Word(), delay) << what;
    EXPECT_EQ(b.Byte(), 255) << what << ": transparent index byte";
    EXPECT_EQ(b.Byte(), 0) << what;
}

// Consumes the 10 bytes of an image descriptor for a picture at 0,0 with the fixed 5 x 3 size of
// Frame(). In packed, bit 7 announces a local table and the low three bits n give its size as
// 2^(n+1), so 0x87 means 256 local entries and 0x00 means the global table is used.
void ExpectDescriptor(Blocks& b, int packed, const char* what) {
    EXPECT_EQ(b.Byte(), 0x2C) << what;
    EXPECT_EQ(b.Word(), 0) << what;
    EXPECT_EQ(b.Word(), 0) << what;
    EXPECT_EQ(b.Word(), 5) << what;
    EXPECT_EQ(b.Word(), 3) << what;
    EXPECT_EQ(b.Byte(), packed) << what;
}

// All frames as giflib reads them: indexes top row first, and the table.
struct ReadFrame {
    Bytes indexes;
    Bytes table;
};

// Gives a second opinion that does not depend on the kit's decoder. A failure to open or parse
// returns no frames, so callers must check the count before they index the result.
std::vector<ReadFrame> ReadWithGiflib(const Bytes& bytes) {
    test_support::TempFolder dir;
    const std::string path = dir.File("read.gif");
    testimages::WriteFile(path, bytes);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    std::vector<ReadFrame> frames;
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        if (gif != nullptr) {
            DGifCloseFile(gif, &error);
        }
        return frames;
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        // A picture's local table takes precedence over the global one.
        const ColorMapObject* map =
            saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : gif->SColorMap;
        ReadFrame frame;
        // giflib's raster has no row padding, so width times height covers the whole picture.
        frame.indexes.assign(saved.RasterBits,
                             saved.RasterBits + saved.ImageDesc.Width * saved.ImageDesc.Height);
        for (int c = 0; c < map->ColorCount; ++c) {
            frame.table.insert(frame.table.end(),
                               {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
        }
        frames.push_back(frame);
    }
    DGifCloseFile(gif, &error);
    return frames;
}

// Row 0 of an Image is the bottom one, so counting down from the last row gives the order in which
// giflib holds its raster.
Bytes IndexesTopFirst(const Image& image) {
    Bytes out;
    for (int y = image.GetHeight() - 1; y >= 0; --y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            out.push_back(image.GetPixelIndex(x, y));
        }
    }
    return out;
}

TEST(Gif, SinglePictureHasTheFixedLayout) {
    Image image = Frame(0, 0);
    const Bytes file = EncodeToBytes(image, kTypeGif);
    ASSERT_FALSE(file.empty()) << image.GetLastError();
    Blocks b(file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 6), "GIF89a");
    b.Take(6);
    EXPECT_EQ(b.Word(), 5);
    EXPECT_EQ(b.Word(), 3);
    // 0xE7 is 1 110 0 111 in binary: a global table is present, the colour resolution field is 6,
    // the table is unsorted, and size field 7 means 2^8 = 256 entries.
    EXPECT_EQ(b.Byte(), 0xE7);
    EXPECT_EQ(b.Byte(), 0) << "background";
    EXPECT_EQ(b.Byte(), 0) << "aspect";
    EXPECT_EQ(b.Take(768), Blocks::TableOf(image));
    ExpectControl(b, 0, "control");
    ExpectDescriptor(b, 0x00, "descriptor");
    EXPECT_EQ(b.Byte(), 8) << "minimum code size";
    // The compressed length is left open; only the chain of sub-blocks has to hold data and end
    // properly for the trailer to come next.
    EXPECT_GT(b.SkipSubBlocks(), 0u);
    EXPECT_EQ(b.Byte(), ';');
    EXPECT_TRUE(b.AtEnd());
}

TEST(Gif, SinglePictureRoundTripKeepsIndexesAndTable) {
    Image image = Frame(3, 0);
    const Bytes file = EncodeToBytes(image, kTypeGif);
    for (int type : {kTypeGif, imagekit::kTypeNone}) {
        Image back;
        ASSERT_TRUE(DecodeFromBytes(file, type, back)) << back.GetLastError();
        EXPECT_EQ(back.GetBpp(), 8);
        ASSERT_EQ(back.GetDIBSize(), image.GetDIBSize());
        // Rows of 5 bytes are padded to 8, so this compares all three rows with their padding.
        EXPECT_EQ(std::memcmp(back.GetBits(), image.GetBits(), 8 * 3), 0);
        EXPECT_EQ(std::memcmp(back.GetPalette(), image.GetPalette(), 1024), 0);
        EXPECT_EQ(back.GetTransparentIndex(), -1);
    }
}

TEST(Gif, SmallerDepthsUseSmallerTables) {
    for (int bpp : {1, 4}) {
        Image image = testimages::Indexed(11, 5, bpp);
        const Bytes file = EncodeToBytes(image, kTypeGif);
        ASSERT_FALSE(file.empty()) << image.GetLastError();
        // Byte 10 is the screen descriptor's packed byte. One bit gives 0xE0 for 2 entries and
        // four bits give 0xE3 for 16.
        EXPECT_EQ(file[10], 0xE0 | (bpp - 1)) << "table of 2^bpp entries";
        Image back;
        ASSERT_TRUE(DecodeFromBytes(file, kTypeGif, back)) << back.GetLastError();
        // The decoded image has 8 bits whatever the table size, so its rows cannot be compared as
        // raw memory with the source; indexes and colours are compared pixel by pixel.
        EXPECT_EQ(back.GetBpp(), 8);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 11; ++x) {
                ASSERT_EQ(back.GetPixelIndex(x, y), image.GetPixelIndex(x, y));
                ASSERT_EQ(back.GetPixelColour(x, y), image.GetPixelColour(x, y));
            }
        }
    }
}

TEST(Gif, ATwentyFourBitImageIsRefused) {
    Image image = testimages::Distinct24(4, 4);
    EXPECT_TRUE(EncodeToBytes(image, kTypeGif).empty());
    EXPECT_FALSE(image.GetLastError().empty());
}

TEST(Gif, ThreeFrameAnimationBlockByBlock) {
    // A delay of 300 is 0x012C and does not fit one byte, so it tests both halves of the delay
    // field. Each k gives a different table.
    const Image frames[3] = {Frame(0, 10), Frame(1, 20), Frame(2, 300)};
    const Image* list[3] = {&frames[0], &frames[1], &frames[2]};
    GifAnimation gif;
    gif.SetComment(kComment);
    gif.SetLoops(0);
    gif.SetDisposalMethod(0);
    const Bytes file = EncodeAnimation(gif, list, 3, true);
    ASSERT_FALSE(file.empty()) << gif.GetLastError();

    Blocks b(file);
    EXPECT_EQ(b.Take(6), Bytes({'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_EQ(b.Word(), 5);
    EXPECT_EQ(b.Word(), 3);
    EXPECT_EQ(b.Byte(), 0xE7);
    EXPECT_EQ(b.Byte(), 0);
    EXPECT_EQ(b.Byte(), 0);
    EXPECT_EQ(b.Take(768), Blocks::TableOf(frames[0])) << "global table = first frame's";

    // The extension takes 19 bytes, and the two after 0x03, 0x01 hold the repeat count, where 0
    // means without end.
    const Bytes loop = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                        'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(b.Take(loop.size()), loop) << "looping extension with 0";

    // The comment extension sits between the first frame's control extension and its descriptor.
    // The control extension still applies to that picture, as a comment does not use it up.
    ExpectControl(b, 10, "frame 1 control");
    EXPECT_EQ(b.Byte(), 0x21);
    EXPECT_EQ(b.Byte(), 0xFE);
    EXPECT_EQ(b.Byte(), std::strlen(kComment));
    EXPECT_EQ(b.Take(std::strlen(kComment)), Bytes(kComment, kComment + std::strlen(kComment)));
    EXPECT_EQ(b.Byte(), 0);
    ExpectDescriptor(b, 0x00, "frame 1 descriptor");
    EXPECT_EQ(b.Byte(), 8);
    b.SkipSubBlocks();

    // Even with local tables asked for, the first frame relies on the global table, which is its
    // own; only the later frames carry the flag and 768 bytes of table.
    for (int i = 1; i < 3; ++i) {
        const std::string what = "frame " + std::to_string(i + 1);
        ExpectControl(b, frames[i].GetFrameDelay(), what.c_str());
        ExpectDescriptor(b, 0x87, what.c_str());
        EXPECT_EQ(b.Take(768), Blocks::TableOf(frames[i])) << what << " local table";
        EXPECT_EQ(b.Byte(), 8) << what;
        b.SkipSubBlocks();
    }
    EXPECT_EQ(b.Byte(), ';');
    EXPECT_TRUE(b.AtEnd());

    // The bytes above do not show whether the compressed data is right, so giflib unpacks the
    // indexes and tables for comparison with the sources.
    const std::vector<ReadFrame> read = ReadWithGiflib(file);
    ASSERT_EQ(read.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i].indexes, IndexesTopFirst(frames[i])) << "frame " << i;
        EXPECT_EQ(read[i].table, Blocks::TableOf(frames[i])) << "frame " << i;
    }
}

struct LoopCase {
    int loops;
    // The value expected in the file's 16-bit repeat field.
    int written;  // -1: no looping extension
};

std::ostream& operator<<(std::ostream& out, const LoopCase& c) {
    return out << "loops " << c.loops;
}

class GifLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(GifLoops, LoopingExtensionHoldsLoopsMinusOne) {
    const Image frames[2] = {Frame(0, 5), Frame(0, 5)};
    const Image* list[2] = {&frames[0], &frames[1]};
    GifAnimation gif;
    gif.SetLoops(GetParam().loops);
    const Bytes file = EncodeAnimation(gif, list, 2, true);
    ASSERT_FALSE(file.empty());
    // The header, screen descriptor and global table end here. In a looping extension the label is
    // at +1 and the repeat count at +16 and +17, low byte first; without one, the first frame's
    // control label 0xF9 is at +1.
    const std::size_t at = 13 + 768;
    if (GetParam().written < 0) {
        EXPECT_EQ(file[at + 1], 0xF9) << "control extension follows the table directly";
    } else {
        ASSERT_EQ(file[at + 1], 0xFF);
        EXPECT_EQ(file[at + 16] | file[at + 17] << 8, GetParam().written);
    }
}

// The file counts repeats after the first showing, so 5 loops are written as 4 and a single
// showing needs no extension. Negative counts are written as 0, endless, and 70000 - 1 is held at
// 65535, the most the field can take.
INSTANTIATE_TEST_SUITE_P(Counts, GifLoops,
                         ::testing::Values(LoopCase{0, 0}, LoopCase{1, -1}, LoopCase{2, 1},
                                           LoopCase{5, 4}, LoopCase{-3, 0},
                                           LoopCase{70000, 65535}));

TEST(Gif, AnimationOptions) {
    const Image frames[2] = {Frame(0, 7), Frame(0, 8)};
    const Image* list[2] = {&frames[0], &frames[1]};
    GifAnimation gif;
    gif.SetDisposalMethod(2);
    // A single showing writes no looping extension, so the first control extension comes straight
    // after the global table.
    gif.SetLoops(1);
    // Without local tables a frame with the first frame's table uses the
    // global one; no comment is written when it is empty.
    const Bytes file = EncodeAnimation(gif, list, 2, false);
    ASSERT_FALSE(file.empty());
    Blocks b(file);
    b.Take(13 + 768);
    // The disposal method occupies bits 2 to 4 of the packed byte, so method 2 becomes 8.
    const Bytes control1 = {0x21, 0xF9, 4, 2 << 2, 7, 0, 255, 0};
    EXPECT_EQ(b.Take(8), control1);
    ExpectDescriptor(b, 0x00, "frame 1");
    // Skips the minimum code size so that the cursor stands on the first data sub-block.
    b.Byte();
    b.SkipSubBlocks();
    const Bytes control2 = {0x21, 0xF9, 4, 2 << 2, 8, 0, 255, 0};
    EXPECT_EQ(b.Take(8), control2);
    ExpectDescriptor(b, 0x00, "frame 2 without local table");

    // A frame with another table still gets it as a local one.
    const Image other[2] = {Frame(0, 7), Frame(9, 8)};
    const Image* otherList[2] = {&other[0], &other[1]};
    // k = 9 shifts the red values, so the second table differs from the global one. Dropping it
    // would show that frame in wrong colours, so it is written although local tables are off.
    const Bytes mixed = EncodeAnimation(gif, otherList, 2, false);
    const std::vector<ReadFrame> read = ReadWithGiflib(mixed);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].table, Blocks::TableOf(other[1]));
}

TEST(Gif, CommentIsCutAt255Bytes) {
    GifAnimation gif;
    // A sub-block's length is a single byte, so 255 characters are the most one block can hold.
    gif.SetComment(std::string(300, 'c'));
    EXPECT_EQ(gif.GetComment().size(), 255u);
    const Image frame = Frame(0, 1);
    const Image* list[1] = {&frame};
    const Bytes file = EncodeAnimation(gif, list, 1, true);
    ASSERT_FALSE(file.empty());
    // Skips the screen part (13), the table (768), the looping extension (19) and the first
    // control extension (8), which puts the comment at 808. The looping extension is there
    // although no loop count was set.
    const std::size_t at = 13 + 768 + 19 + 8;
    EXPECT_EQ(file[at], 0x21);
    EXPECT_EQ(file[at + 1], 0xFE);
    EXPECT_EQ(file[at + 2], 255);
    EXPECT_EQ(file[at + 3 + 255], 0);
}

TEST(Gif, AnimationRefusesWhatItCannotWrite) {
    GifAnimation gif;
    const Image frame = Frame(0, 1);
    const Image big = [] {
        Image image;
        image.Create(6, 3, 8);
        return image;
    }();
    const Image colour = testimages::Distinct24(5, 3);
    const Image empty;
    // A good frame comes first in these lists, so the second one has to cause the refusal: a
    // different size, 24 bits, or no bitmap at all.
    const Image* oversized[2] = {&frame, &big};
    const Image* deep[2] = {&frame, &colour};
    const Image* hollow[2] = {&frame, &empty};
    const Image* none[1] = {nullptr};
    EXPECT_TRUE(EncodeAnimation(gif, oversized, 0, true).empty());
    EXPECT_EQ(gif.GetLastError(), "no frames");
    EXPECT_TRUE(EncodeAnimation(gif, oversized, 2, true).empty());
    EXPECT_TRUE(EncodeAnimation(gif, deep, 2, true).empty());
    EXPECT_TRUE(EncodeAnimation(gif, hollow, 2, true).empty());
    EXPECT_TRUE(EncodeAnimation(gif, none, 1, true).empty());
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full != nullptr) {
        const Image* one[1] = {&frame};
        // The output is small enough to stay in a stdio buffer, where the failure may appear only
        // on flushing, yet Encode itself has to report it.
        EXPECT_FALSE(gif.Encode(full, one, 1, true));
        std::fclose(full);
    }
}

TEST(Gif, DecodeTakesTheFirstPictureWithItsDelay) {
    const Image frames[2] = {Frame(4, 250), Frame(5, 10)};
    const Image* list[2] = {&frames[0], &frames[1]};
    GifAnimation gif;
    gif.SetComment(kComment);
    const Bytes file = EncodeAnimation(gif, list, 2, true);
    Image back;
    // The decoder has to pass the comment extension to reach the first picture, and must keep the
    // delay from the control extension before it.
    ASSERT_TRUE(DecodeFromBytes(file, kTypeGif, back)) << back.GetLastError();
    EXPECT_EQ(std::memcmp(back.GetBits(), frames[0].GetBits(), 8 * 3), 0);
    EXPECT_EQ(std::memcmp(back.GetPalette(), frames[0].GetPalette(), 1024), 0);
    EXPECT_EQ(back.GetFrameDelay(), 250);
}

TEST(Gif, DecodeReadsInterlacedSmallAndTransparentPictures) {
    // Written with giflib itself: a 4 x 10 interlaced picture at 1,2 on a
    // 6 x 13 screen, a 4-entry local table, transparent index 2, background 3.
    test_support::TempFolder dir;
    const std::string path = dir.File("odd.gif");
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, 6, 13, 8, 3, map), GIF_OK);
    // Flag 0x01 switches transparency on, 42, 0 is the delay with its low byte first, and 2 is the
    // transparent index.
    const GifByteType control[4] = {0x01, 42, 0, 2};
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 1, 2, 4, 10, true, map), GIF_OK);
    // Interlaced order: rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; row y holds y % 4.
    const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int row : order) {
        GifPixelType line[4];
        std::memset(line, row % 4, sizeof line);
        ASSERT_EQ(EGifPutLine(gif, line, 4), GIF_OK);
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // giflib made its own copies of the map for the screen and the picture, so this one is still
    // ours to free.
    GifFreeMapObject(map);

    Image back;
    ASSERT_TRUE(DecodeFromBytes(testimages::ReadFile(path), kTypeGif, back)) << back.GetLastError();
    EXPECT_EQ(back.GetWidth(), 6);
    EXPECT_EQ(back.GetHeight(), 13);
    EXPECT_EQ(back.GetTransparentIndex(), 2);
    EXPECT_EQ(back.GetFrameDelay(), 42);
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 6; ++x) {
            // The picture covers x 1 to 4 and y 2 to 11 of the screen; the rest must hold
            // background index 3. At y = 7 its row 5 shows, giving 5 % 4 = 1. The 12 - y below
            // turns a row counted from the top into a stored row.
            const bool inside = x >= 1 && x < 5 && y >= 2 && y < 12;
            const int expected = inside ? (y - 2) % 4 : 3;
            ASSERT_EQ(back.GetPixelIndex(x, 12 - y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(back.GetPalette()[1].red, 255);
    EXPECT_EQ(back.GetPalette()[3].blue, 255);
}

TEST(Gif, MalformedAndTruncatedFilesFail) {
    Image image = Frame(1, 0);
    const Bytes file = EncodeToBytes(image, kTypeGif);
    // Every cut before the end of the picture's data fails; only the trailer
    // may be missing.
    for (std::size_t n = 0; n + 1 < file.size(); ++n) {
        Image back;
        ASSERT_FALSE(DecodeFromBytes(Bytes(file.begin(), file.begin() + n), kTypeGif, back))
            << n << " of " << file.size();
        ASSERT_FALSE(back.IsValid());
    }
    Bytes notGif = file;
    notGif[0] = 'X';
    Image back;
    EXPECT_FALSE(DecodeFromBytes(notGif, kTypeGif, back));
    // No picture at all: header, screen, table, trailer.
    Bytes bare(file.begin(), file.begin() + 13 + 768);
    bare.push_back(';');
    EXPECT_FALSE(DecodeFromBytes(bare, kTypeGif, back));
    // No colour table anywhere.
    Bytes noTable(file.size() - 768);
    std::copy_n(file.begin(), 13, noTable.begin());
    std::copy(file.begin() + 13 + 768, file.end(), noTable.begin() + 13);
    noTable[10] = 0x00;
    EXPECT_FALSE(DecodeFromBytes(noTable, kTypeGif, back));
}

TEST(Gif, HugeClaimsFailWithoutAllocating) {
    Image image = Frame(1, 0);
    const Bytes file = EncodeToBytes(image, kTypeGif);
    // The image descriptor follows the screen, table and control extension.
    const std::size_t desc = 13 + 768 + 8;
    ASSERT_EQ(file[desc], 0x2C);
    // The first exceeds both limits, the second is one over the side limit, and the third has
    // allowed sides but 67,125,248 pixels, one row over the budget of 67,108,864.
    const std::pair<int, int> claims[] = {{65535, 65535}, {16385, 1}, {16384, 4097}};
    for (const auto& [w, h] : claims) {
        Bytes huge = file;
        // The screen and the picture get the same size, so the claim is consistent and only its
        // size can be the reason for refusal.
        huge[6] = huge[desc + 5] = static_cast<std::uint8_t>(w);
        huge[7] = huge[desc + 6] = static_cast<std::uint8_t>(w >> 8);
        huge[8] = huge[desc + 7] = static_cast<std::uint8_t>(h);
        huge[9] = huge[desc + 8] = static_cast<std::uint8_t>(h >> 8);
        Image back;
        ResetLargestAllocation();
        EXPECT_FALSE(DecodeFromBytes(huge, kTypeGif, back)) << w << "x" << h;
        EXPECT_EQ(back.GetLastError(), "too large");
        EXPECT_LT(LargestAllocation(), 1u << 20);
    }
}

}  // namespace
