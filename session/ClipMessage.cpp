/*
 * Writes and checks the byte forms of clipboard text and of the clipboard sharing switch, in both
 * directions. The writers and parsers of text share one test, IsSendableClipText, so a text that
 * one side would refuse to send is also refused on arrival. Writers return an empty vector for
 * such text; parsers return false and leave the caller's output as it was. The functions keep no
 * state, so they can be called in any order.
 */
#include "session/ClipMessage.h"

#include <cstring>

#include "core/LittleEndian.h"
#include "session/RectMessage.h"

namespace {

constexpr std::size_t kRecordType = 4;
constexpr std::size_t kRecordKind = 8;
constexpr std::size_t kRecordLength = 20;

// Tests the half-open range from..to, so AllZero(p, 6, 8) looks at bytes 6 and 7; an empty range
// counts as zero.
bool AllZero(const std::uint8_t* p, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Decodes one code point per round and judges the result. For E2 82 AC the lead byte gives 2, then
// (2 << 6) | 2 is 0x82, then (0x82 << 6) | 0x2C is 0x20AC, which is at least 0x800 and so
// accepted. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t more = 0;
        std::uint32_t cp = 0;
        std::uint32_t least = 0;
        // C0 and C1 are left out because they could only begin overlong forms; they end in the
        // last branch, as do stray continuation bytes and F5 upwards.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1Fu;
            least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0Fu;
            least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07u;
            least = 0x10000;
        } else {
            return false;
        }
        // n - i still counts the lead byte, so it must exceed more; this keeps p[i + k] below
        // within the text.
        if (n - i <= more) {
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // The lead byte alone does not settle these cases: E0 80 80 decodes to 0, below its least
        // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

bool IsSendableClipText(std::string_view text) {
    return text.size() <= kClipTextLimit && IsValidUtf8(text);
}

std::vector<std::uint8_t> WriteClipRecord(std::string_view text) {
    if (!IsSendableClipText(text)) {
        return {};
    }
    // Zero-filling sets the reserved fields, which ParseClipRecord insists on. Empty text still
    // gives a 52-byte record, distinct from the empty vector of a refusal.
    std::vector<std::uint8_t> out(kClipRecordHeaderSize + text.size(), 0);
    StoreLE32(out.data(), static_cast<std::uint32_t>(out.size()));
    StoreLE16(out.data() + kRecordType, kInputRectStream);
    StoreLE32(out.data() + kRecordKind, kRectKindClipboard);
    StoreLE32(out.data() + kRecordLength, static_cast<std::uint32_t>(text.size()));
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!text.empty()) {
        std::memcpy(out.data() + kClipRecordHeaderSize, text.data(), text.size());
    }
    return out;
}

bool ParseClipRecord(const void* body, std::int64_t length, std::string* text) {
    // The length is signed, so a negative one fails here too; the header reads and the subtraction
    // below rely on this check.
    if (body == nullptr || length < static_cast<std::int64_t>(kClipRecordHeaderSize) ||
        length > static_cast<std::int64_t>(kClipRecordLimit)) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    const auto size = static_cast<std::size_t>(length);
    const std::uint32_t n = LoadLE32(p + kRecordLength);
    // Both lengths must agree with the received size: a 55-byte body needs 55 at offset 0 and 3 at
    // offset 20.
    if (LoadLE32(p) != size || LoadLE16(p + kRecordType) != kInputRectStream ||
        LoadLE32(p + kRecordKind) != kRectKindClipboard || n != size - kClipRecordHeaderSize ||
        !AllZero(p, 6, 8) || !AllZero(p, 12, 20) || !AllZero(p, 24, kClipRecordHeaderSize)) {
        return false;
    }
    const std::string_view view(reinterpret_cast<const char*>(p + kClipRecordHeaderSize), n);
    if (!IsSendableClipText(view)) {
        return false;
    }
    if (text != nullptr) {
        text->assign(view);
    }
    return true;
}

void WriteClipShareRecord(bool sharing, std::uint8_t* out) {
    // The caller's out must have room for 52 bytes; whatever it held before is cleared.
    std::memset(out, 0, kClipRecordHeaderSize);
    StoreLE32(out, kClipRecordHeaderSize);
    StoreLE16(out + kRecordType, kInputRectStream);
    StoreLE32(out + kRecordKind, kRectKindClipShare);
    StoreLE32(out + kRecordLength, sharing ? 1 : 0);
}

// The length must be exactly 52, and a switch value other than 0 or 1 is refused. The reserved
// bytes are not looked at.
bool ParseClipShareRecord(const void* body, std::int64_t length, bool* sharing) {
    if (body == nullptr || length != static_cast<std::int64_t>(kClipRecordHeaderSize)) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    const std::uint32_t value = LoadLE32(p + kRecordLength);
    if (LoadLE32(p) != kClipRecordHeaderSize || LoadLE16(p + kRecordType) != kInputRectStream ||
        LoadLE32(p + kRecordKind) != kRectKindClipShare || value > 1) {
        return false;
    }
    if (sharing != nullptr) {
        *sharing = value == 1;
    }
    return true;
}

bool AnswerSharesClipboard(const void* body, std::int64_t length) {
    // Only the length and the one byte are judged, not the record's type or kind; values other
    // than 1 count as sharing.
    return body != nullptr && length == static_cast<std::int64_t>(kClipRecordHeaderSize) &&
           static_cast<const std::uint8_t*>(body)[kAnswerClipShare] != 1;
}

std::vector<std::uint8_t> WriteClipMessage(std::string_view text) {
    if (!IsSendableClipText(text)) {
        return {};
    }
    std::vector<std::uint8_t> out(kClipMessageHeaderSize + text.size(), 0);
    std::memcpy(out.data(), kClipMark.data(), kClipMark.size());
    StoreLE32(out.data() + 4, static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) {
        std::memcpy(out.data() + kClipMessageHeaderSize, text.data(), text.size());
    }
    return out;
}

bool HasClipMark(const std::uint8_t* body, std::size_t length) {
    return body != nullptr && length >= kClipMark.size() &&
           std::memcmp(body, kClipMark.data(), kClipMark.size()) == 0;
}

bool ParseClipMessage(const void* body, std::int64_t length, std::string* text) {
    // At least 8 bytes are needed before n can be read and before size - kClipMessageHeaderSize
    // can be taken without wrapping below zero.
    if (body == nullptr || length < static_cast<std::int64_t>(kClipMessageHeaderSize)) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    const auto size = static_cast<std::size_t>(length);
    const std::uint32_t n = LoadLE32(p + 4);
    if (!HasClipMark(p, size) || n != size - kClipMessageHeaderSize) {
        return false;
    }
    const std::string_view view(reinterpret_cast<const char*>(p + kClipMessageHeaderSize), n);
    if (!IsSendableClipText(view)) {
        return false;
    }
    if (text != nullptr) {
        text->assign(view);
    }
    return true;
}
