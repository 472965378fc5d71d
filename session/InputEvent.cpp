/*
 * Converts between an InputEvent and its packed record field by field through one shared set of
 * offsets, so neither direction depends on the struct's padding or the host's byte order.
 */
#include "session/InputEvent.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace {
constexpr std::size_t kOffsetSize = 0;
constexpr std::size_t kOffsetType = 4;
constexpr std::size_t kOffsetVirtualKey = 6;
constexpr std::size_t kOffsetScanCode = 7;
constexpr std::size_t kOffsetKeyFlags = 8;
constexpr std::size_t kOffsetExtraInfo = 12;
constexpr std::size_t kOffsetMsg = 16;
constexpr std::size_t kOffsetX = 20;
constexpr std::size_t kOffsetY = 24;
constexpr std::size_t kOffsetExtended = 28;
}  // namespace

void WriteInputEvent(const InputEvent& event, std::uint8_t* out) {
    // Bytes 32 to 51 are reached by no store below, so without this they would keep whatever out
    // held before.
    std::memset(out, 0, kInputEventSize);
    // Written as the caller set it: an event left at the default 0 gives a record that
    // ParseInputEvent rejects.
    StoreLE32(out + kOffsetSize, event.dwSize);
    StoreLE16(out + kOffsetType, event.wType);
    out[kOffsetVirtualKey] = event.bVirtualKey;
    out[kOffsetScanCode] = event.bScanCode;
    StoreLE32(out + kOffsetKeyFlags, event.dwKeyFlags);
    StoreLE32(out + kOffsetExtraInfo, event.dwExtraInfo);
    StoreLE32(out + kOffsetMsg, event.uMsg);
    StoreLE32(out + kOffsetX, event.dwX);
    StoreLE32(out + kOffsetY, event.dwY);
    StoreLE32(out + kOffsetExtended, event.dwExtended);
}

bool ParseInputEvent(const void* body, std::int64_t length, InputEvent* out) {
    // Must come before the load below, which reads body. The comparison is signed, so a negative
    // length simply fails to match.
    if (body == nullptr || length != static_cast<std::int64_t>(kInputEventSize)) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    if (LoadLE32(p + kOffsetSize) != kInputEventSize) {
        return false;
    }
    // A null out makes the call a pure check.
    if (out != nullptr) {
        InputEvent event;
        event.dwSize = LoadLE32(p + kOffsetSize);
        event.wType = LoadLE16(p + kOffsetType);
        event.bVirtualKey = p[kOffsetVirtualKey];
        event.bScanCode = p[kOffsetScanCode];
        event.dwKeyFlags = LoadLE32(p + kOffsetKeyFlags);
        event.dwExtraInfo = LoadLE32(p + kOffsetExtraInfo);
        event.uMsg = LoadLE32(p + kOffsetMsg);
        event.dwX = LoadLE32(p + kOffsetX);
        event.dwY = LoadLE32(p + kOffsetY);
        event.dwExtended = LoadLE32(p + kOffsetExtended);
        *out = event;
    }
    return true;
}
