#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "viewer/MachineLock.h"
#include "viewer/ViewerApp.h"

namespace {

const std::string kName = std::string(kGlobalNamespacePrefix) + kInstanceMutexName;

TEST(MachineLock, FileNameIsMadeFileSafe) {
    EXPECT_EQ(MachineLock::FileName(kName), "Global_{91B6F361-C3C7-4aed-AAF1-513C07325767}");
}

TEST(MachineLock, ASecondHolderIsRefusedWithAlreadyExistsUntilTheFirstCloses) {
    QTemporaryDir dir;
    MachineLock first;
    MachineLock second;
    EXPECT_EQ(first.Create(dir.path().toStdString(), kName), 0u);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(second.Create(dir.path().toStdString(), kName), kErrorAlreadyExists);
    EXPECT_FALSE(second.IsHeld());
    first.Close();
    EXPECT_EQ(second.Create(dir.path().toStdString(), kName), 0u);
    const QFileInfo file(dir.path() + "/Global_{91B6F361-C3C7-4aed-AAF1-513C07325767}");
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions() & QFile::WriteOther, QFile::WriteOther);
}

TEST(MachineLock, AFolderThatCannotHoldTheFileFailsWithItsError) {
    QTemporaryDir dir;
    MachineLock lock;
    const std::uint32_t result = lock.Create((dir.path() + "/missing").toStdString(), kName);
    EXPECT_EQ(result, static_cast<std::uint32_t>(ENOENT));
    EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
