// Writes the seed corpus of fuzz_lzo_decoder into a folder:
//   lzo_decoder_seeds fuzz/lzo_decoder/corpus
//
// Real payloads are what the agent's frame source (CFrameSource with
// LZO1X-1) sends for painted screens: a first frame, a text line typed, a
// cursor moved, a full change; each with the viewer's capacity K, one also
// with one byte too little room. Synthetic streams hold every instruction
// form, long counts and the end marker.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fuzz/lzo_decoder/LzoFuzzInput.h"
#include "session/FrameCompressor.h"
#include "session/FrameDecoder.h"
#include "session/ScreenFrameHeader.h"
#include "tests/session/SyntheticFrameSource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool WriteSeed(const std::string& folder, const char* name, std::size_t capacity,
               const Bytes& stream) {
    Bytes seed(kFuzzCapacityBytes);
    for (std::size_t i = 0; i < kFuzzCapacityBytes; ++i) {
        seed[i] = static_cast<std::uint8_t>(capacity >> (8 * i));
    }
    seed.insert(seed.end(), stream.begin(), stream.end());
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    return std::fclose(f) == 0 && ok;
}

// The payload of the source's next message (empty when nothing changed).
Bytes NextPayload(CFrameSource& source) {
    const std::uint8_t* message = nullptr;
    std::int32_t length = 0;
    if (!source.NextFrame(&message, &length)) {
        return {};
    }
    return Bytes(message + kScreenFrameHeaderSize, message + length);
}

// A 12-row line of glyph-like marks in black on the white window.
void TypeLine(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t y,
              std::mt19937& random) {
    for (std::int32_t x = 8; x + 6 < width - 8; x += 7) {
        const std::uint32_t glyph = random();
        for (std::int32_t gy = 2; gy < 10; ++gy) {
            for (std::int32_t gx = 0; gx < 5; ++gx) {
                if ((glyph >> ((gy * 5 + gx) % 32)) & 1) {
                    CScreenPainter::SetPixel(screen, width, x + gx, y + gy, 0x0000);
                }
            }
        }
    }
}

// A 16 x 16 arrow at (x, y); the pixels under it are saved into under.
void DrawCursor(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t x,
                std::int32_t y, Bytes* under) {
    under->clear();
    for (std::int32_t r = 0; r < 16; ++r) {
        for (std::int32_t c = 0; c < 16; ++c) {
            const std::size_t at = (static_cast<std::size_t>(y + r) * width + x + c) * 2;
            under->push_back(screen[at]);
            under->push_back(screen[at + 1]);
            if (c <= r) {
                CScreenPainter::SetPixel(screen, width, x + c, y + r,
                                         (c == 0 || c == r || r == 15) ? 0x0000 : 0x7FFF);
            }
        }
    }
}

void RestoreCursor(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t x,
                   std::int32_t y, const Bytes& under) {
    std::size_t i = 0;
    for (std::int32_t r = 0; r < 16; ++r) {
        for (std::int32_t c = 0; c < 16; ++c, i += 2) {
            const std::size_t at = (static_cast<std::size_t>(y + r) * width + x + c) * 2;
            screen[at] = under[i];
            screen[at + 1] = under[i + 1];
        }
    }
}

bool WriteRealSeeds(const std::string& folder, std::int32_t width, std::int32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::int32_t frame = width * height * 2;
    const std::size_t capacity = static_cast<std::size_t>(FrameBufferCapacity(frame));
    CSyntheticFrameSource source(width, height);
    if (!source.StartCapture()) {
        return false;
    }
    std::mt19937 random(19);
    std::vector<std::uint8_t>& screen = source.Screen();
    CScreenPainter::FillRect(screen, width, 0, 0, width, height, 0x3DEF);
    CScreenPainter::FillRect(screen, width, 4, 20, width - 8, height - 40, 0x7FFF);
    CScreenPainter::FillRect(screen, width, 0, 0, width, 16, 0x0010);
    TypeLine(screen, width, 24, random);
    bool ok = WriteSeed(folder, ("first_frame_" + size).c_str(), capacity, NextPayload(source));

    TypeLine(screen, width, 38, random);
    const Bytes line = NextPayload(source);
    ok = WriteSeed(folder, ("text_line_" + size).c_str(), capacity, line) && ok;
    ok =
        WriteSeed(folder, ("text_line_" + size + "_room_one_short").c_str(), frame - 1, line) && ok;

    Bytes under;
    DrawCursor(screen, width, width / 3, height / 2, &under);
    NextPayload(source);
    RestoreCursor(screen, width, width / 3, height / 2, under);
    DrawCursor(screen, width, width / 3 + 5, height / 2 + 3, &under);
    ok = WriteSeed(folder, ("cursor_move_" + size).c_str(), capacity, NextPayload(source)) && ok;

    for (auto& b : screen) {
        b = static_cast<std::uint8_t>(random());
    }
    if (frame <= 8192) {
        ok =
            WriteSeed(folder, ("full_change_" + size).c_str(), capacity, NextPayload(source)) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = WriteRealSeeds(folder, 240, 320) && WriteRealSeeds(folder, 64, 48);

    // Every instruction form in one stream: 4 first literals (state 4), M2
    // with one literal, M1 after it, M3, M3 of distance 1 with a long count
    // (16415 bytes), M4 (distance 16385), a literal run with a long count
    // (278 bytes), the end marker.
    Bytes forms = {0x15, 'a', 'b', 'c', 'd', 0x41, 0x00, 'e', 0x04, 0x00, 0x21, 0x0C, 0x00, 0x20};
    forms.insert(forms.end(), 64, 0x00);
    forms.insert(forms.end(), {62, 0x00, 0x00, 0x11, 0x04, 0x00, 0x00, 0x00, 0x05});
    for (int i = 0; i < 278; ++i) {
        forms.push_back(static_cast<std::uint8_t>(i * 7));
    }
    forms.insert(forms.end(), {0x11, 0x00, 0x00});
    ok = WriteSeed(folder, "all_forms", 20000, forms) && ok;
    // A long zero run as a distance-1 M3 with a long count.
    ok = WriteSeed(folder, "m3_long_zero_run", 400,
                   {0x12, 0x00, 0x20, 0x00, 0x05, 0x00, 0x00, 0x11, 0x00, 0x00}) &&
         ok;
    ok = WriteSeed(folder, "end_marker_long_count", 16, {0x10, 0x00, 0x01, 0x00, 0x00}) && ok;
    ok = WriteSeed(folder, "zeros_256k", 1 << 18,
                   CFrameCompressor().CompressToVector(Bytes(1 << 18, 0))) &&
         ok;
    return ok ? 0 : 1;
}
