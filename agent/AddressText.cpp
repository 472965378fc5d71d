#include "agent/AddressText.h"

#include <algorithm>

bool FitsSessionAddress(std::u16string_view text) {
    return text.find(u'\0') == std::u16string_view::npos && text.size() < kSessionAddressChars;
}

bool FillSessionAddress(std::u16string_view text, SessionParams* params) {
    if (params == nullptr || !FitsSessionAddress(text)) {
        return false;
    }
    std::fill(std::begin(params->szAddress), std::end(params->szAddress), u'\0');
    std::copy(text.begin(), text.end(), params->szAddress);
    return true;
}

std::string NarrowAddress(const char16_t* text, std::size_t maxChars, std::size_t maxBytes) {
    std::string narrow;
    if (text == nullptr || maxBytes == 0) {
        return narrow;
    }
    for (std::size_t i = 0; i < maxChars && text[i] != u'\0' && narrow.size() + 1 < maxBytes; ++i) {
        narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    }
    return narrow;
}
