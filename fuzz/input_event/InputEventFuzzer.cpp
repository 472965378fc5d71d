// The agent's input-event acceptance on arbitrary bodies: whatever it
// accepts must write back to the same defined bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "session/InputEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputEvent event;
    event.dwX = 0x5A5A5A5A;
    const bool accepted = ParseInputEvent(data, static_cast<std::int64_t>(size), &event);
    if (accepted != (data != nullptr && size == kInputEventSize && data[0] == 52 && data[1] == 0 &&
                     data[2] == 0 && data[3] == 0)) {
        std::abort();
    }
    if (!accepted) {
        if (event.dwX != 0x5A5A5A5A) {
            std::abort();
        }
        return 0;
    }
    std::uint8_t written[kInputEventSize];
    WriteInputEvent(event, written);
    // Bytes 0-31 are the fields; the reserved bytes are written as 0.
    if (std::memcmp(written, data, 32) != 0) {
        std::abort();
    }
    for (std::size_t i = 32; i < kInputEventSize; ++i) {
        if (written[i] != 0) {
            std::abort();
        }
    }
    return 0;
}
