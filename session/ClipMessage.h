// Clipboard text between an agent and a viewer that have agreed on the
// rectangle stream (RectMessage.h) on their connection. Neither side sends
// one before that agreement, so a peer that knows nothing of it never sees
// one. All fields little-endian.
//
// Viewer to agent: an input record of the rectangle stream's type, longer
// than the 52 bytes of every other record by the text it carries:
//    offset size  field
//        0     4  dwSize      52 + n
//        4     2  wType       0x5856
//        6     2  0
//        8     4  kind        3 (clipboard text)
//       12     8  0
//       20     4  n           bytes of text, 0..kClipTextLimit
//       24    28  0
//       52     n  the text, UTF-8, no terminating zero
//
// Whether the viewer shares its clipboard: it does unless byte 24 of its
// answer record (RectMessage.h, 0 there otherwise) is 1, and a 52-byte
// record says so afresh whenever it changes:
//        0     4  dwSize      52
//        4     2  wType       0x5856
//        6     2  0
//        8     4  kind        4 (clipboard sharing)
//       12     8  0
//       20     4  1 sharing, 0 not
//       24    28  0
// The agent sends clipboard messages only while its viewer shares, and
// forgets what was copied on the device meanwhile.
//
// Agent to viewer: a message of its own beside the screen and rectangle
// messages:
//        0     4  mark        56 58 43 01
//        4     4  n           bytes of text, 0..kClipTextLimit
//        8     n  the text, UTF-8, no terminating zero
//
// A text that is not valid UTF-8 (overlong forms, surrogates and code points
// above U+10FFFF included), or longer than kClipTextLimit, is never sent and
// is dropped where it arrives; so is a message whose lengths disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint32_t kRectKindClipboard = 3;
inline constexpr std::uint32_t kRectKindClipShare = 4;
inline constexpr std::size_t kAnswerClipShare = 24;
inline constexpr std::array<std::uint8_t, 4> kClipMark = {0x56, 0x58, 0x43, 0x01};
// The clipboard record and its header: one record stays within the agent's
// receive limit of 16 KiB.
inline constexpr std::size_t kClipRecordHeaderSize = 52;
inline constexpr std::size_t kClipMessageHeaderSize = 8;
inline constexpr std::size_t kClipRecordLimit = 16 * 1024;
inline constexpr std::size_t kClipTextLimit = kClipRecordLimit - kClipRecordHeaderSize;

// Whether text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Whether text may be sent: valid UTF-8 within kClipTextLimit.
bool IsSendableClipText(std::string_view text);

// The record for text; empty when text may not be sent.
std::vector<std::uint8_t> WriteClipRecord(std::string_view text);
// True when body is a well-formed clipboard record with sendable text
// (then *text, when given, holds it).
bool ParseClipRecord(const void* body, std::int64_t length, std::string* text);

// The 52-byte sharing record.
void WriteClipShareRecord(bool sharing, std::uint8_t* out);
// True when body is a well-formed sharing record (then *sharing is set).
bool ParseClipShareRecord(const void* body, std::int64_t length, bool* sharing);
// Whether a viewer's answer record (52 bytes) welcomes clipboard messages:
// unless its byte kAnswerClipShare is 1.
bool AnswerSharesClipboard(const void* body, std::int64_t length);

// The message for text; empty when text may not be sent.
std::vector<std::uint8_t> WriteClipMessage(std::string_view text);
// Whether body begins with the mark of a clipboard message.
bool HasClipMark(const std::uint8_t* body, std::size_t length);
// True when body is a well-formed clipboard message with sendable text.
bool ParseClipMessage(const void* body, std::int64_t length, std::string* text);
