/*
 * Reads dotted IPv4 text in a single pass, folding each part into a 32-bit value;
 * RCIsDottedAddress runs the same test and drops the value.
 */
#include "transport/DottedAddress.h"

#include "transport/Transport.h"

bool ParseDottedAddress(const char* text, std::uint32_t* address) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    std::uint32_t result = 0;
    unsigned part = 0;
    int dots = 0;
    bool partEmpty = true;
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            part = part * 10 + static_cast<unsigned>(c - '0');
            // Tested after each digit, so a long run of digits is refused early and part cannot
            // overflow.
            if (part > 255) {
                return false;
            }
            partEmpty = false;
        } else if (c == '.' || c == '\0') {
            if (partEmpty) {
                return false;
            }
            result = result << 8 | part;
            if (c == '\0') {
                break;
            }
            if (++dots > 3) {
                return false;
            }
            part = 0;
            partEmpty = true;
        } else {
            return false;
        }
    }
    if (dots != 3) {
        return false;
    }
    if (address != nullptr) {
        *address = result;
    }
    return true;
}

bool RCIsDottedAddress(const char* text) {
    return ParseDottedAddress(text, nullptr);
}
