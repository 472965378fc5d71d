/*
 * Supplies the image tests with repeatable pictures, conversions between images and byte vectors,
 * and small file and shell helpers. The pictures are computed with y counted from the top and
 * stored at height - 1 - y, because row 0 of an image is its bottom row. Encoding and decoding
 * both go through a FILE*, the interface the image class offers.
 */
#include "TestImages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include <sys/wait.h>

namespace testimages {

using imagekit::Image;
using imagekit::RgbQuad;

namespace {

// Wraps any int into 0 to 255. The remainder of a negative number is negative or zero in C++,
// hence the added 256: -10 becomes 246.
std::uint8_t Byte(int v) {
    return static_cast<std::uint8_t>(((v % 256) + 256) % 256);
}

}  // namespace

// No two pixels are alike while both sides are at most 256: blue and green alone determine x and y
// modulo 256, since 5 * 11 - 13 * 2 = 29 is odd.
Image Distinct24(int width, int height) {
    Image image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetPixelColour(
                x, height - 1 - y,
                RgbQuad{Byte(5 * x + 13 * y), Byte(11 * y + 2 * x), Byte(7 * x + 3 * y), 0});
        }
    }
    return image;
}

Image Indexed(int width, int height, int bpp) {
    Image image;
    image.Create(width, height, bpp);
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = RgbQuad{Byte(255 - i * 53), Byte(i * 91), Byte(i * 37), 0};
    }
    image.SetPalette(table, 256);
    const int entries = 1 << bpp;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each row shifts the index pattern by 3. With 16 entries, x = 15 and y = 2 give 21 %
            // 16 = 5.
            image.SetPixelIndex(x, height - 1 - y,
                                static_cast<std::uint8_t>((x + 3 * y) % entries));
        }
    }
    return image;
}

Image PhotoLike(int width, int height, int seed) {
    Image image;
    image.Create(width, height, 24);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> noise(-6, 6);
    // The seed moves the centre of the rings between 0.3 and 0.6 of the width, besides changing
    // their phase and the noise.
    const double cx = width * (0.3 + 0.05 * (seed % 7));
    const double cy = height * 0.4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            int r = static_cast<int>(128 + 100 * std::sin(d / 17.0 + seed));
            int g = static_cast<int>(90 + 150.0 * y / height);
            int b = static_cast<int>(60 + 120.0 * x / width);
            // Adds diagonal stripes with hard edges in the lower right quarter, 20 pixels on and
            // 20 off, against the smooth gradients elsewhere.
            if (x > width / 2 && y > height / 2 && (x + y) % 40 < 20) {
                r = r / 2 + 100;
            }
            image.SetPixelColour(x, height - 1 - y,
                                 RgbQuad{Byte(std::clamp(b + noise(random), 0, 255)),
                                         Byte(std::clamp(g + noise(random), 0, 255)),
                                         Byte(std::clamp(r + noise(random), 0, 255)), 0});
        }
    }
    return image;
}

// Takes y from the top, so At(image, 0, 0) is the top left pixel.
RgbQuad At(const Image& image, int x, int y) {
    return image.GetPixelColour(x, image.GetHeight() - 1 - y);
}

Bytes EncodeToBytes(Image& image, int type) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    if (file == nullptr) {
        return {};
    }
    const bool ok = image.Encode(file, type);
    // Closing flushes the stream and settles data and size, so it must come before they are read.
    // The buffer belongs to the caller and is freed even when encoding failed; the result is then
    // empty.
    std::fclose(file);
    Bytes bytes;
    if (ok) {
        bytes.assign(data, data + size);
    }
    std::free(data);
    return bytes;
}

bool DecodeFromBytes(const Bytes& bytes, int type, Image& image) {
    // A temporary file also serves the empty input (fmemopen refuses size 0).
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return false;
    }
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    // Switching a stream from writing to reading needs a reposition, and decoding has to start at
    // the first byte.
    std::rewind(file);
    const bool ok = image.Decode(file, type);
    std::fclose(file);
    return ok;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes; a file that can't be opened gives an empty
    // result.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Returns what the command writes to standard output. The optional status receives the exit code,
// or -1 if the pipe couldn't be opened or the command didn't exit normally.
std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return output;
    }
    char buffer[4096];
    std::size_t n;
    // Reads to the end before pclose, so the command isn't cut off while it still has output to
    // write.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return output;
}

bool HaveCommand(const char* name) {
    int status = 0;
    // The shell's own lookup exits with 0 when it finds the name; a failed popen sets -1 and so
    // also counts as not found.
    RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

}  // namespace testimages
