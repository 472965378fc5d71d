/*
 * Turns a device name and a window's geometry into plain text and back. Names are percent-escaped
 * byte by byte, and geometry is written as four numbers with commas.
 */
#include "viewer/DeviceView.h"

#include <cstdio>

namespace {

// '%' is not plain and becomes "%25", so an escaped name can be read back without doubt. The
// ranges are written out to be independent of the locale.
bool IsPlain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string EscapeDeviceName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // As a signed char, a byte above 127 could be negative and index outside the digits. Byte
        // 0xC3 gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (IsPlain(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string UnescapeDeviceName(const std::string& escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands, so "50%" and "%zz" come
        // back unchanged. "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (escaped[i] == '%' && i + 2 < escaped.size()) {
            const int high = HexValue(escaped[i + 1]);
            const int low = HexValue(escaped[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(escaped[i]);
    }
    return out;
}

std::string GeometryText(const DeviceView& view) {
    if (!view.bGeometry) {
        return std::string();
    }
    // Four numbers of up to 11 characters, three commas and the terminator need 48 bytes at most.
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", view.nX, view.nY, view.nWidth, view.nHeight);
    return text;
}

bool ParseGeometry(const std::string& text, DeviceView* view) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    char tail = 0;
    // The extra %c catches anything after the fourth number: "10,20,300,400x" yields five values
    // and is refused. Negative positions are accepted, and the view is left untouched on failure.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &x, &y, &width, &height, &tail) != 4 ||
        width <= 0 || height <= 0) {
        return false;
    }
    view->bGeometry = true;
    view->nX = x;
    view->nY = y;
    view->nWidth = width;
    view->nHeight = height;
    return true;
}
