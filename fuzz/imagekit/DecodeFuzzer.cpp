// Decodes the input as one image type (FUZZ_IMAGE_TYPE, an imagekit::ImageType)
// through an open stream, as the viewer does with a file. A picture that
// decodes must be well formed: it survives a bitmap round trip unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/imagekit/Image.h"

#ifndef FUZZ_IMAGE_TYPE
#error "FUZZ_IMAGE_TYPE must name the type to decode"
#endif

namespace {

// Larger pictures are decoded but not round-tripped, to keep runs quick.
constexpr std::int64_t kRoundTripPixels = 1 << 20;

void CheckRoundTrip(imagekit::Image& image) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    if (out == nullptr) {
        return;
    }
    const bool written = image.Encode(out, imagekit::kTypeBmp);
    std::fclose(out);
    if (!written) {
        std::abort();
    }
    std::FILE* in = fmemopen(data, size, "rb");
    imagekit::Image back;
    if (in == nullptr || !back.Decode(in, imagekit::kTypeBmp) ||
        back.GetDIBSize() != image.GetDIBSize() ||
        std::memcmp(back.GetDIB(), image.GetDIB(), image.GetDIBSize()) != 0) {
        std::abort();
    }
    std::fclose(in);
    std::free(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // fmemopen refuses an empty buffer
    }
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    imagekit::Image image;
    if (image.Decode(file, FUZZ_IMAGE_TYPE)) {
        if (!image.IsValid() || image.GetWidth() < 1 || image.GetHeight() < 1 ||
            static_cast<std::int64_t>(image.GetWidth()) * image.GetHeight() >
                imagekit::kMaxImagePixels) {
            std::abort();
        }
        if (static_cast<std::int64_t>(image.GetWidth()) * image.GetHeight() <= kRoundTripPixels) {
            CheckRoundTrip(image);
        }
    } else if (image.IsValid() || image.GetLastError().empty()) {
        std::abort();
    }
    std::fclose(file);
    return 0;
}
