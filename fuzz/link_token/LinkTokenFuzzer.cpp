// The agent's command line as the link token's reader sees it: any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/LinkToken.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    LinkToken token;
    std::size_t where = 0;
    if (FindLinkToken(line, &token, &where)) {
        // A token found reads back from its own word.
        LinkToken again;
        if (token.IsNone() || where + 2 * kLinkTokenSize > size ||
            !FindLinkToken(LinkTokenWord(token), &again) || !(again == token)) {
            __builtin_trap();
        }
    }
    (void)ReadLinkToken(data, size);
    return 0;
}
