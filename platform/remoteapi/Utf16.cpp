/*
 * Converts UTF-16 to UTF-8 one code point at a time: Utf16ToUtf8 joins surrogate pairs, and
 * AppendUtf8 writes each resulting code point as one to four bytes.
 */
#include "platform/remoteapi/Utf16.h"

#include <cstdint>

namespace {

void AppendUtf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// On false, out keeps what was converted before the failure, so a caller must look at the result
// first.
bool Utf16ToUtf8(const char16_t* text, std::size_t maxUnits, std::string* out) {
    out->clear();
    for (std::size_t i = 0;; ++i) {
        // Index maxUnits is still read: it is where the terminator of a string of exactly maxUnits
        // units stands.
        if (i > maxUnits) {
            return false;
        }
        std::uint32_t unit = text[i];
        if (unit == 0) {
            return true;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 > maxUnits) {
                return false;
            }
            std::uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        } else {
            AppendUtf8(unit, out);
        }
    }
}
