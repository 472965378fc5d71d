/*
 * Copies a text byte by byte and leaves out the control characters that could garble or reorder a
 * message.
 */
#include "viewer/deploy/DeviceText.h"

namespace {

// The UTF-8 sequence at text[at] is a C1 control (U+0080-U+009F) or a
// bidirectional control (U+202A-U+202E, U+2066-U+2069); its length, else 0.
std::size_t UnwantedSequence(std::string_view text, std::size_t at) {
    // Reads past the end give 0, which matches no range below, so a sequence cut off at the end
    // counts as no match.
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) {
        return 2;
    }
    // U+202E, for example, is E2 80 AE and is skipped as three bytes.
    if (byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) {
        return 3;
    }
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) {
        return 3;
    }
    return 0;
}

}  // namespace

std::string CleanDeviceText(std::string_view raw, DeviceTextLines lines) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[at]);
        if (c == '\n' || c == '\t') {
            // With kOne "a\nb" becomes "a b", so the words stay apart.
            text += lines == DeviceTextLines::kSeveral ? static_cast<char>(c) : ' ';
            ++at;
            continue;
        }
        // Carriage returns go here in both modes: "a\r\nb" keeps just its line feed or space.
        if (c < 0x20 || c == 0x7F) {
            ++at;
            continue;
        }
        if (const std::size_t length = UnwantedSequence(raw, at); length > 0) {
            at += length;
            continue;
        }
        text += static_cast<char>(c);
        ++at;
    }
    return text;
}
