// Wire layout of the two session messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "session/InputEvent.h"
#include "session/ScreenFrameHeader.h"

namespace {

// Header of the first message of a session from a 240 x 320 screen at 16 bits
// with a compressed payload of 12345 bytes.
std::vector<std::uint8_t> FirstMessageHeaderBytes() {
    // Bytes the table below does not name, such as 4 to 7 and everything from 26 on, are expected
    // to be 0.
    std::vector<std::uint8_t> bytes(kScreenFrameHeaderSize, 0);
    // Offset and little-endian bytes of each nonzero field: 12345 is 0x3039, so 39 30 00 00 at
    // offset 8, and 320 is 0x0140, so 40 01 at offset 24. The layout is packed: the 16-bit field
    // at 12 puts the 32-bit ones behind it at 14 and 18, off any 4-byte boundary.
    const std::pair<std::size_t, std::vector<std::uint8_t>> fields[] = {
        {0, {0x01, 0x00, 0x00, 0x00}},
        {8, {0x39, 0x30, 0x00, 0x00}},
        {12, {0x10, 0x00}},
        {14, {0x02, 0x00, 0x00, 0x00}},
        {18, {0x01, 0x00, 0x00, 0x00}},
        {22, {0xF0, 0x00}},
        {24, {0x40, 0x01}},
    };
    for (const auto& [offset, value] : fields) {
        std::copy(value.begin(), value.end(), bytes.begin() + offset);
    }
    return bytes;
}

// The same header as a struct. nRotation and bFlip keep their initial values, which the golden
// bytes expect to come out as 0.
ScreenFrameHeader FirstMessageHeader() {
    ScreenFrameHeader header;
    header.dwFrameNo = 1;
    header.dwDataSize = 12345;
    header.wBitCount = 16;
    header.dwPixelFormat = 2;
    header.dwCompressed = 1;
    header.nWidth = 240;
    header.nHeight = 320;
    return header;
}

TEST(ScreenFrameHeaderTest, FirstMessageOfA240x320SessionHasTheGoldenBytes) {
    // Filled with 0xAA so that a byte the writer skips shows up as a mismatch; the writer has to
    // zero the unused bytes itself.
    std::vector<std::uint8_t> written(kScreenFrameHeaderSize, 0xAA);
    WriteScreenFrameHeader(FirstMessageHeader(), written.data());
    EXPECT_EQ(written, FirstMessageHeaderBytes());
    // Pins the header size in numbers: 13455 - 12345 = 1110 bytes.
    EXPECT_EQ(kScreenFrameHeaderSize + FirstMessageHeader().dwDataSize, 13455u);
}

TEST(ScreenFrameHeaderTest, ReadsBackEveryFieldIncludingNegativeValues) {
    // The values expose conversion mistakes: 0x01020304 has four different bytes, so a swapped
    // order changes it, and the negative numbers fail if a signed field is widened without its
    // sign.
    ScreenFrameHeader header;
    header.dwFrameNo = 0xFFFFFFFFu;
    header.dwDataSize = 0x01020304u;
    header.wBitCount = -2;
    header.dwPixelFormat = 0xA0B0C0D0u;
    header.dwCompressed = 7;
    header.nWidth = -240;
    header.nHeight = 32767;
    header.nRotation = -90;
    header.bFlip = 0x80;
    std::vector<std::uint8_t> bytes(kScreenFrameHeaderSize + 3, 0);
    WriteScreenFrameHeader(header, bytes.data() + 3);  // unaligned on purpose

    // The round trip alone would also pass if writer and reader shared a wrong offset or byte
    // order, so both ends of nRotation, at offsets 30 to 33, are checked in the raw bytes.
    EXPECT_EQ(bytes[3 + 30], 0xA6);  // -90 = A6 FF FF FF
    EXPECT_EQ(bytes[3 + 33], 0xFF);

    ScreenFrameHeader read;
    ASSERT_TRUE(ReadScreenFrameHeader(bytes.data() + 3, kScreenFrameHeaderSize, &read));
    EXPECT_EQ(read.dwFrameNo, header.dwFrameNo);
    EXPECT_EQ(read.dwDataSize, header.dwDataSize);
    EXPECT_EQ(read.wBitCount, header.wBitCount);
    EXPECT_EQ(read.dwPixelFormat, header.dwPixelFormat);
    EXPECT_EQ(read.dwCompressed, header.dwCompressed);
    EXPECT_EQ(read.nWidth, header.nWidth);
    EXPECT_EQ(read.nHeight, header.nHeight);
    EXPECT_EQ(read.nRotation, header.nRotation);
    EXPECT_EQ(read.bFlip, header.bFlip);
}

TEST(ScreenFrameHeaderTest, ReadRefusesNullAndShortBodies) {
    std::vector<std::uint8_t> bytes = FirstMessageHeaderBytes();
    ScreenFrameHeader read;
    // A marker: a refused read must leave the caller's header as it was.
    read.dwFrameNo = 77;
    EXPECT_FALSE(ReadScreenFrameHeader(nullptr, kScreenFrameHeaderSize, &read));
    // One byte short of a header is already too little, even though the buffer behind it is
    // complete.
    EXPECT_FALSE(ReadScreenFrameHeader(bytes.data(), kScreenFrameHeaderSize - 1, &read));
    EXPECT_EQ(read.dwFrameNo, 77u);
}

// The expected event, little-endian: size 52 (0x34) at offset 0, type 1 at 4, message 0x0201 at
// 16, x 100 (0x64) at 20 and y 200 (0xC8) at 24. The head covers 28 bytes; the remaining 24 stay 0
// from the initializer.
std::array<std::uint8_t, 52> LeftPressAt100x200Bytes() {
    std::array<std::uint8_t, 52> bytes{};
    const std::uint8_t head[] = {0x34, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00,
                                 0x64, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    return bytes;
}

TEST(InputEventTest, LeftPressAt100x200HasTheGoldenBytes) {
    InputEvent event;
    event.dwSize = 52;
    event.wType = kInputPointer;
    event.uMsg = WM_LBUTTONDOWN_MSG;
    event.dwX = 100;
    event.dwY = 200;
    std::array<std::uint8_t, 52> written;
    // The golden bytes are 0 wherever no field is set, so leftover 0xAA would reveal a byte that
    // was not written.
    written.fill(0xAA);
    WriteInputEvent(event, written.data());
    EXPECT_EQ(written, LeftPressAt100x200Bytes());
}

TEST(InputEventTest, ParseAcceptsAWellFormedEventAndReadsEveryField) {
    // A key event that also carries coordinates and an extended value: parsing has to return every
    // field whatever the type, not just those a key would use.
    InputEvent key;
    key.dwSize = 52;
    key.wType = kInputKey;
    key.bVirtualKey = 0x41;
    key.bScanCode = 0x1E;
    key.dwKeyFlags = 2;
    key.dwExtraInfo = 0x11223344u;
    key.uMsg = WM_KEYUP_MSG;
    key.dwX = 0xDEADBEEFu;
    key.dwY = 5;
    key.dwExtended = 0x20AC;
    // One byte longer than an event, so that it can start at offset 1 and neither writing nor
    // parsing may count on aligned fields.
    std::array<std::uint8_t, 53> bytes{};
    WriteInputEvent(key, bytes.data() + 1);

    InputEvent read;
    ASSERT_TRUE(ParseInputEvent(bytes.data() + 1, 52, &read));
    EXPECT_EQ(read.dwSize, 52u);
    EXPECT_EQ(read.wType, kInputKey);
    EXPECT_EQ(read.bVirtualKey, 0x41);
    EXPECT_EQ(read.bScanCode, 0x1E);
    EXPECT_EQ(read.dwKeyFlags, 2u);
    EXPECT_EQ(read.dwExtraInfo, 0x11223344u);
    EXPECT_EQ(read.uMsg, WM_KEYUP_MSG);
    EXPECT_EQ(read.dwX, 0xDEADBEEFu);
    EXPECT_EQ(read.dwY, 5u);
    EXPECT_EQ(read.dwExtended, 0x20ACu);
}

TEST(InputEventTest, TheExtendedFieldSitsAtOffset28AndTheRestStaysReserved) {
    InputEvent wheel;
    wheel.dwSize = 52;
    wheel.wType = kInputPointer;
    wheel.uMsg = WM_MOUSEWHEEL_MSG;
    // The negative delta travels as two's complement: -120 becomes 0xFFFFFF88, stored as 88 FF FF
    // FF from offset 28.
    wheel.dwExtended = static_cast<std::uint32_t>(-kWheelDelta);
    std::array<std::uint8_t, 52> written;
    written.fill(0xAA);
    WriteInputEvent(wheel, written.data());
    EXPECT_EQ(written[28], 0x88);
    EXPECT_EQ(written[29], 0xFF);
    EXPECT_EQ(written[30], 0xFF);
    EXPECT_EQ(written[31], 0xFF);
    // Bytes 32 to 51 held 0xAA before the call, so reading 0 here proves that the writer clears
    // the reserved tail.
    for (std::size_t i = 32; i < written.size(); ++i) {
        EXPECT_EQ(written[i], 0) << "byte " << i;
    }
}

TEST(InputEventTest, ParseAcceptsAnyTypeAndMessageForTheCallerToDispatch) {
    // wType 1 with uMsg 0x0204 (right button) passes acceptance; the
    // injection ignores it later.
    std::array<std::uint8_t, 52> bytes = LeftPressAt100x200Bytes();
    // Offset 16 is the low byte of uMsg, which turns 0x0201 into 0x0204.
    bytes[16] = 0x04;
    InputEvent read;
    ASSERT_TRUE(ParseInputEvent(bytes.data(), 52, &read));
    EXPECT_EQ(read.uMsg, 0x0204u);

    bytes[4] = 9;  // unknown wType
    EXPECT_TRUE(ParseInputEvent(bytes.data(), 52, &read));
    EXPECT_EQ(read.wType, 9);
}

// One input that parsing must refuse. bufferSize is the memory really allocated, length is what
// the parser is told, and dwSize is what the first four bytes claim; they are separate so that a
// case can make them disagree. length is signed and 64 bits wide to allow negative values and
// values beyond 32 bits.
struct RejectedEvent {
    const char* name;
    std::size_t bufferSize;
    std::int64_t length;
    std::uint32_t dwSize;
    bool nullBody;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the struct's raw bytes.
void PrintTo(const RejectedEvent& c, std::ostream* os) {
    *os << c.name;
}

class InputEventRejectionTest : public ::testing::TestWithParam<RejectedEvent> {};

TEST_P(InputEventRejectionTest, IsIgnoredAndLeavesTheOutputUntouched) {
    const RejectedEvent& c = GetParam();
    std::vector<std::uint8_t> bytes(c.bufferSize, 0);
    // Stores dwSize little-endian, so 53 becomes 35 00 00 00; the second condition keeps the loop
    // inside a buffer shorter than four bytes.
    for (int i = 0; i < 4 && static_cast<std::size_t>(i) < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(c.dwSize >> (8 * i));
    }
    InputEvent read;
    // A marker that must survive the refused parse.
    read.dwX = 1234;
    EXPECT_FALSE(ParseInputEvent(c.nullBody ? nullptr : bytes.data(), c.length, &read));
    EXPECT_EQ(read.dwX, 1234u);
}

// Each case breaks a single condition: the body is not null, the length is exactly 52, and the
// leading size is 52. HugeLength is 2^32 + 52, which would pass as 52 if the length were cut to 32
// bits before the comparison. The names become part of the test names, so they may hold only
// letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, InputEventRejectionTest,
    ::testing::Values(RejectedEvent{"FiftyTwoBytesNotStartingWith52", 52, 52, 53, false},
                      RejectedEvent{"FiftyTwoBytesStartingWithZero", 52, 52, 0, false},
                      RejectedEvent{"FiftyThreeBytesStartingWith52", 53, 53, 52, false},
                      RejectedEvent{"FiftyOneBytesStartingWith52", 52, 51, 52, false},
                      RejectedEvent{"EmptyBody", 52, 0, 52, false},
                      RejectedEvent{"NegativeLength", 52, -52, 52, false},
                      RejectedEvent{"HugeLength", 52, (std::int64_t{1} << 32) + 52, 52, false},
                      RejectedEvent{"NullBody", 52, 52, 52, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
