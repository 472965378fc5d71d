/*
 * Carries a 16-byte token between random bytes, a command-line word and a fixed place in the
 * screen header. LinkTokenWord spells out what MakeLinkToken draws and FindLinkToken reads that
 * text back, while WriteLinkToken and ReadLinkToken move the raw bytes. All zeros means no token,
 * so MakeLinkToken never returns it and FindLinkToken refuses it.
 */
#include "session/LinkToken.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "session/ScreenFrameHeader.h"

// 1094 + 16 = 1110, so ReadLinkToken's one length check covers its whole copy.
static_assert(kHeaderLinkToken + kLinkTokenSize == kScreenFrameHeaderSize,
              "the token takes the header's last reserved bytes");

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool LinkToken::IsNone() const {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool MakeLinkToken(LinkToken* out) {
    LinkToken token;
    // Draws again in the rare case of 16 zero bytes, which would read as none.
    do {
        std::size_t filled = 0;
        while (filled < token.bytes.size()) {
            // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each
            // pass asks only for the rest.
            const ssize_t got =
                ::getrandom(token.bytes.data() + filled, token.bytes.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            filled += static_cast<std::size_t>(got);
        }
    } while (token.IsNone());
    *out = token;
    return true;
}

std::string LinkTokenWord(const LinkToken& token) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string word(kLinkTokenWord);
    for (std::uint8_t b : token.bytes) {
        // High half first: 0xA5 becomes "a5".
        word += kDigits[b >> 4];
        word += kDigits[b & 0x0F];
    }
    return word;
}

bool FindLinkToken(std::string_view commandLine, LinkToken* out, std::size_t* where) {
    const std::size_t found = commandLine.find(kLinkTokenWord);
    if (found == std::string_view::npos) {
        return false;
    }
    const std::size_t digits = found + kLinkTokenWord.size();
    const std::string_view rest = commandLine.substr(digits);
    // The size test comes first so that rest[32] exists when read; a 33rd digit there is refused.
    // Only the first occurrence of the word is tried.
    if (rest.size() < 2 * kLinkTokenSize ||
        (rest.size() > 2 * kLinkTokenSize && rest[2 * kLinkTokenSize] != ' ')) {
        return false;
    }
    LinkToken token;
    for (std::size_t i = 0; i < kLinkTokenSize; ++i) {
        const int high = HexValue(rest[2 * i]);
        const int low = HexValue(rest[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // 'a' and '5' give 10 << 4 | 5 = 0xA5.
        token.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (token.IsNone()) {
        return false;
    }
    *out = token;
    if (where != nullptr) {
        *where = digits;
    }
    return true;
}

LinkToken ReadLinkToken(const std::uint8_t* body, std::size_t length) {
    LinkToken token;
    if (body != nullptr && length >= kScreenFrameHeaderSize) {
        std::memcpy(token.bytes.data(), body + kHeaderLinkToken, kLinkTokenSize);
    }
    return token;
}

void WriteLinkToken(const LinkToken& token, std::uint8_t* header) {
    std::memcpy(header + kHeaderLinkToken, token.bytes.data(), kLinkTokenSize);
}
