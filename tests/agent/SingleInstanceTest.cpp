// One agent per X server and screen: the selection hand-over in process, on
// a private Xvfb named in several ways.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "QtTestSupport.h"
#include "agent/ui/SingleInstance.h"

using namespace agent_test;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        if (m_server.Name().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }

    // The display named another way: "<name>" + suffix, or "unix" + name.
    QString Named(const std::string& prefix, const std::string& suffix) const {
        return QString::fromStdString(prefix + m_server.Name() + suffix);
    }

    XvfbDisplay m_server{"240x320x16"};
};

TEST(SingleInstanceNameTest, SelectionIsNamedAfterTheScreen) {
    EXPECT_EQ(CSingleInstance::SelectionName(0), QStringLiteral("_VISTREL_AGENT_S0"));
    EXPECT_EQ(CSingleInstance::SelectionName(2), QStringLiteral("_VISTREL_AGENT_S2"));
}

// Every name of the same server and screen finds the first instance, which
// is asked to show itself once per later start.
TEST_F(SingleInstanceTest, EveryNameOfTheServerHandsOverToTheFirst) {
    CSingleInstance first(Named("", ""));
    int shown = 0;
    QObject::connect(&first, &CSingleInstance::showRequested, [&] { ++shown; });
    ASSERT_EQ(first.ClaimInstance(), CSingleInstance::Claim::kFirst);

    const QString names[] = {Named("", ".0"), Named("unix", ""), Named("", "")};
    int expected = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        CSingleInstance later(name);
        EXPECT_EQ(later.ClaimInstance(), CSingleInstance::Claim::kHandedOver);
        ++expected;
        ASSERT_TRUE(ProcessUntil([&] { return shown == expected; }));
    }
}

// The server drops the selection with the instance's connection: the next
// start becomes the instance.
TEST_F(SingleInstanceTest, EndedInstanceLeavesNothingBehind) {
    {
        CSingleInstance first(Named("", ""));
        ASSERT_EQ(first.ClaimInstance(), CSingleInstance::Claim::kFirst);
    }
    CSingleInstance next(Named("", ".0"));
    EXPECT_EQ(next.ClaimInstance(), CSingleInstance::Claim::kFirst);
}

TEST(SingleInstanceNoServerTest, NoServerMeansNoCheck) {
    EnsureApplication();
    CSingleInstance instance(QStringLiteral(":vistrel-no-server"));
    EXPECT_EQ(instance.ClaimInstance(), CSingleInstance::Claim::kUnavailable);
}

}  // namespace
