// Both clipboard parsers on arbitrary bodies. Whatever a parser accepts must
// be valid UTF-8 within the bound and encode back to exactly the body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "session/ClipMessage.h"

namespace {

void Check(bool ok, const std::string& text, const std::uint8_t* data, std::size_t size,
           bool record) {
    if (!ok) {
        return;
    }
    if (!IsValidUtf8(text) || text.size() > kClipTextLimit) {
        std::abort();
    }
    const std::vector<std::uint8_t> again = record ? WriteClipRecord(text) : WriteClipMessage(text);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text;
    const auto length = static_cast<std::int64_t>(size);
    Check(ParseClipRecord(data, length, &text), text, data, size, true);
    text.clear();
    Check(ParseClipMessage(data, length, &text), text, data, size, false);
    (void)IsValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
