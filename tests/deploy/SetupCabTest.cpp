// The cabinet the build embeds: the bytes vistrel-mkcab made from the agent,
// reached in place; the expected agent size is the agent program's size.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/deploy/DeployTestSupport.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/SetupCab.h"

namespace {

TEST(SetupCabTest, TheEmbeddedCabinetIsTheBuiltOneInPlace) {
    std::string built;
    ASSERT_TRUE(ReadWholeFile(SETUP_CAB_FILE, &built));
    CSetupCab first;
    CSetupCab second;
    std::uint32_t size = 0;
    std::uint32_t secondSize = 0;
    const std::uint8_t* data = first.Load(IDR_SETUP_CAB, &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, built.size());
    EXPECT_EQ(std::memcmp(data, built.data(), size), 0);
    // Never copied: every load hands out the same bytes.
    EXPECT_EQ(second.Load(IDR_SETUP_CAB, &secondSize), data);
    EXPECT_EQ(secondSize, size);
    // ustar archive: "ustar" at offset 257 of the first header.
    ASSERT_GT(size, 262u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 257, 5), "ustar");
}

TEST(SetupCabTest, AnAbsentCabinetIsNullAndZero) {
    CSetupCab cabinet;
    std::uint32_t size = 77;
    EXPECT_EQ(cabinet.Load(141, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(SetupCabTest, ACompressedResourceIsNotHandedOut) {
    // Resource 140 of this test program is stored compressed.
    CSetupCab cabinet;
    std::uint32_t size = 77;
    EXPECT_EQ(cabinet.Load(140, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(SetupCabTest, TheExpectedAgentSizeIsTheAgentProgramsSize) {
    std::string agent;
    ASSERT_TRUE(ReadWholeFile(AGENT_PROGRAM, &agent));
    ASSERT_TRUE(ExpectedAgentSize().has_value());
    EXPECT_EQ(*ExpectedAgentSize(), agent.size());
}

}  // namespace
