// Helpers shared by the image kit tests: pictures to test with, files in
// memory, a temporary folder and external commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imagekit/Image.h"

namespace testimages {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit picture where every pixel differs: red = 7x + 3y, green = 11y + 2x
// and blue = 5x + 13y (each mod 256), x from the left, y from the top.
imagekit::Image Distinct24(int width, int height);
// A table picture: index (x + 3y) mod 2^bpp, table entry i = (i*37, i*91,
// 255 - i*53) mod 256.
imagekit::Image Indexed(int width, int height, int bpp);
// Smooth gradients with a few edges, like a photo.
imagekit::Image PhotoLike(int width, int height, int seed);

// Pixel at x from the left and y from the top, as the picture is seen.
imagekit::RgbQuad At(const imagekit::Image& image, int x, int y);

// Encodes image as type into memory; empty on failure.
Bytes EncodeToBytes(imagekit::Image& image, int type);
// Decodes bytes as type into image.
bool DecodeFromBytes(const Bytes& bytes, int type, imagekit::Image& image);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Runs a shell command; its standard output, and the exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);
bool HaveCommand(const char* name);

}  // namespace testimages
