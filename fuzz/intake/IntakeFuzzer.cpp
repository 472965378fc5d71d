// libFuzzer: a sequence of screen messages through CFrameIntake::DisplayFrame.
// Input: byte 0 = user rotation index; then records of [2-byte length][body].
#include <cstddef>
#include <cstdint>
#include <vector>
#include "stream/intake/FrameIntake.h"
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static const int kRot[4] = {0, 90, 180, 270};
    CFrameIntake intake(FrameIntakeCallbacks{}, TraceSink{});
    // Byte 0 also steers the loop: 0x2D sets rotation 90 (bits 0-1), a picture after each record
    // (bit 2) and a display update (bit 3) at 180 (bits 4-5).
    intake.SetUserRotation(kRot[data[0] & 3]);
    std::size_t at = 1;
    int n = 0;
    while (at + 2 <= size && n++ < 16) {
        // Little-endian: bytes 34 12 give 0x1234.
        std::size_t len = data[at] | (data[at + 1] << 8);
        at += 2;
        // A length beyond the input is cut to what remains, so at never passes size and size - at
        // cannot wrap.
        if (len > size - at)
            len = size - at;
        std::vector<std::uint8_t> body(data + at, data + at + len);
        intake.DisplayFrame(body.data(), static_cast<std::int32_t>(body.size()));
        at += len;
        if (data[0] & 4) {
            intake.TakePicture();
        }
        if (data[0] & 8) {
            intake.UpdateDisplayImage(kRot[(data[0] >> 4) & 3]);
        }
    }
    imagekit::Image copy;
    intake.CopyDisplayImage(&copy);
    return 0;
}
