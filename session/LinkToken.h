// The link token: binds the agent that the viewer starts to the viewer's
// live session. The viewer makes one for each start of its agent (16 random
// bytes, never all zero), hands it to the agent on the agent's command line
// as one word after "/LAUNCHBYPC",
//
//   /LINKTOKEN:<32 hexadecimal digits, lowercase>
//
// and the agent presents it in reserved bytes of the header of every screen
// message it sends on that run:
//
//   offset  size  field
//   1094    16    link token (0 when none: every agent that knows no token,
//                 and every other agent, writes 0 there)
//
// The viewer lets a connection take over a live session without asking only
// when its first screen message presents a token that it issued and that no
// connection has presented yet (each token binds once). Everything else
// about the messages is unchanged; a viewer that knows nothing of the token
// ignores those bytes as reserved, and an agent that knows nothing of the
// word ignores it (it looks only for "/LAUNCHBYPC").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kLinkTokenSize = 16;
inline constexpr std::size_t kHeaderLinkToken = 1094;
inline constexpr std::string_view kLinkTokenWord = "/LINKTOKEN:";

struct LinkToken {
    std::array<std::uint8_t, kLinkTokenSize> bytes{};

    bool IsNone() const;
    bool operator==(const LinkToken& other) const = default;
};

// A new token from the system's random source; false when it cannot be had.
bool MakeLinkToken(LinkToken* out);

// "/LINKTOKEN:" and the 32 digits.
std::string LinkTokenWord(const LinkToken& token);

// The first "/LINKTOKEN:" word in commandLine: true with *out set when it is
// followed by exactly 32 hexadecimal digits (either case) and then a space or
// the end, and the token is not all zero; otherwise false and *out untouched.
// *where (may be null) gets the offset of the digits in commandLine.
bool FindLinkToken(std::string_view commandLine, LinkToken* out, std::size_t* where = nullptr);

// The token a screen message presents: bytes 1094..1109 of body, none when
// body is shorter than the 1110-byte header.
LinkToken ReadLinkToken(const std::uint8_t* body, std::size_t length);

// Writes token into header bytes 1094..1109 (header holds at least 1110).
void WriteLinkToken(const LinkToken& token, std::uint8_t* header);
