// Files the kit writes, read by an independent reader: ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "TestImages.h"
#include "platform/imagekit/GifAnimation.h"
#include "platform/imagekit/Image.h"
#include "tests/support/TempFolder.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace {

using imagekit::Image;
using testimages::RunCommand;

// Each test writes into its own temporary folder and hands the path to the command line tools.
class ImageMagick : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so machines without the tools
    // report a skip, not a failure.
    void SetUp() override {
        if (!testimages::HaveCommand("identify") || !testimages::HaveCommand("convert")) {
            GTEST_SKIP() << "ImageMagick is not installed";
        }
    }

    // Uses EXPECT checks because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    std::string Write(Image& image, int type, const char* name) {
        const std::string path = m_dir.File(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(image.Encode(file, type)) << image.GetLastError();
        std::fclose(file);
        return path;
    }

    // The format goes into the shell in single quotes, so it must not contain one. Error output is
    // merged in, which puts the tool's message into the failure text.
    static std::string Identify(const std::string& format, const std::string& path) {
        int status = -1;
        const std::string out =
            RunCommand("identify -format '" + format + "' '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // The picture as ImageMagick decodes it: red, green, blue per pixel, top
    // row first.
    static testimages::Bytes Pixels(const std::string& path) {
        // The rgb: output is bare samples without a header. Error output is dropped here because
        // it would mix with the pixel bytes.
        const std::string out = RunCommand("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
        return testimages::Bytes(out.begin(), out.end());
    }

    // Starts at the last stored row, the top of the picture, and leaves out row padding to match
    // the output of Pixels().
    static testimages::Bytes Expected(const Image& image) {
        testimages::Bytes out;
        for (int y = image.GetHeight() - 1; y >= 0; --y) {
            for (int x = 0; x < image.GetWidth(); ++x) {
                const imagekit::RgbQuad c = image.GetPixelColour(x, y);
                out.insert(out.end(), {c.red, c.green, c.blue});
            }
        }
        return out;
    }

    test_support::TempFolder m_dir;
};

TEST_F(ImageMagick, ReadsOurBitmap) {
    Image image = testimages::Distinct24(240, 320);
    const std::string path = Write(image, imagekit::kTypeBmp, "shot.bmp");
    EXPECT_EQ(Identify("%m %w %h %z %n", path), "BMP3 240 320 8 1");
    // The resolution is read per centimetre, so 37.8 * 2.54 = 96.01 rounds to 96.
    EXPECT_EQ(Identify("%[fx:round(resolution.x*2.54)] %[fx:round(resolution.y*2.54)]", path),
              "96 96");
    EXPECT_EQ(Pixels(path), Expected(image));
    // 37 pixels at 4 bits fill 18.5 bytes, so the rows end in half a byte and padding; the
    // 240-pixel rows above need none.
    Image indexed = testimages::Indexed(37, 11, 4);
    const std::string path4 = Write(indexed, imagekit::kTypeBmp, "four.bmp");
    EXPECT_EQ(Identify("%m %w %h", path4), "BMP3 37 11");
    EXPECT_EQ(Pixels(path4), Expected(indexed));
}

TEST_F(ImageMagick, ReadsOurJpeg) {
    Image image = testimages::PhotoLike(240, 320, 1);
    const std::string path = Write(image, imagekit::kTypeJpeg, "shot.jpg");
    // JPEG loses detail, so pixels are not compared; only the format, size, default quality of 90
    // and resolution are.
    EXPECT_EQ(Identify("%m %w %h %z %n %Q %x %y %U", path),
              "JPEG 240 320 8 1 90 96 96 PixelsPerInch");
}

TEST_F(ImageMagick, ReadsOurSingleGif) {
    Image image = testimages::PhotoLike(240, 320, 2);
    // The GIF encoder refuses 24-bit images, so the picture has to be reduced first. Expected()
    // then takes its colours from the reduced image.
    ReduceTo8Bit(image);
    const std::string path = Write(image, imagekit::kTypeGif, "shot.gif");
    EXPECT_EQ(Identify("%m %w %h %z %n %T %c", path), "GIF 240 320 8 1 0 ");
    EXPECT_EQ(Pixels(path), Expected(image));
}

TEST_F(ImageMagick, ReadsOurAnimationWithDelaysLoopsAndComment) {
    Image frames[3];
    for (int i = 0; i < 3; ++i) {
        frames[i] = testimages::PhotoLike(240, 320, 10 + i);
        ReduceTo8Bit(frames[i]);
        frames[i].SetFrameDelay(200 + 50 * i);
    }
    const Image* list[3] = {&frames[0], &frames[1], &frames[2]};
    imagekit::GifAnimation gif;
    gif.SetComment("Norvale Vistrel Animation Workshop");
    gif.SetLoops(0);
    const std::string path = m_dir.File("anim.gif");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(gif.Encode(file, list, 3, true)) << gif.GetLastError();
    std::fclose(file);

    // The format is applied once per frame, and the escaped newline separates the results.
    EXPECT_EQ(Identify("%m %w %h %z %n %T\\n", path),
              "GIF 240 320 8 3 200\nGIF 240 320 8 3 250\nGIF 240 320 8 3 300\n");
    EXPECT_EQ(Identify("%c", path + "[0]"), "Norvale Vistrel Animation Workshop");
    const std::string verbose = RunCommand("identify -verbose '" + path + "[0]' 2>&1");
    EXPECT_NE(verbose.find("Iterations: 0"), std::string::npos) << verbose;
    // A frame number in brackets selects one picture from the file, so each frame is checked with
    // its own colour table.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Pixels(path + "[" + std::to_string(i) + "]"), Expected(frames[i])) << i;
    }
}

}  // namespace
