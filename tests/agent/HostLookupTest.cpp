// Host name lookup through the system's resolver.
#include <gtest/gtest.h>

#include <cstdint>

#include "agent/HostLookup.h"

namespace {

TEST(HostLookupTest, LocalhostResolvesToLoopback) {
    std::uint8_t address[4] = {};
    ASSERT_TRUE(ResolveHostIPv4("localhost", address));
    EXPECT_EQ(address[0], 127);
    EXPECT_EQ(FormatDottedAddress(address), "127.0.0.1");
}

// Address text goes through the same call as a name; the bytes come back in written order, 10
// first.
TEST(HostLookupTest, DottedTextResolvesToItself) {
    std::uint8_t address[4] = {};
    ASSERT_TRUE(ResolveHostIPv4("10.0.0.7", address));
    EXPECT_EQ(FormatDottedAddress(address), "10.0.0.7");
}

TEST(HostLookupTest, UnknownOrEmptyNamesFail) {
    std::uint8_t address[4] = {1, 2, 3, 4};
    // The .invalid domain is reserved for names that must not exist, so no real host can make this
    // succeed.
    EXPECT_FALSE(ResolveHostIPv4("no-such-host.invalid", address));
    EXPECT_FALSE(ResolveHostIPv4("", address));
    EXPECT_FALSE(ResolveHostIPv4(nullptr, address));
}

TEST(HostLookupTest, FormatsOneDecimalPerByte) {
    // 255 and 0 are a byte's extremes; 10 and 7 show that nothing is padded.
    const std::uint8_t address[4] = {255, 0, 10, 7};
    EXPECT_EQ(FormatDottedAddress(address), "255.0.10.7");
}

}  // namespace
