/*
 * Checks the lock file that lets one instance at a time hold a name. The tests that touch the disk
 * work in a QTemporaryDir and drive Create, IsHeld and Close on it. Create gives 0 on success,
 * kErrorAlreadyExists while another object holds the name, or an errno value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "viewer/MachineLock.h"
#include "viewer/ViewerApp.h"

namespace {

const std::string kName = std::string(kGlobalNamespacePrefix) + kInstanceMutexName;

TEST(MachineLock, FileNameIsMadeFileSafe) {
    // Braces and hyphens stay as they are. The same literal is written out in the next test's stat
    // path, so both must change together.
    EXPECT_EQ(MachineLock::FileName(kName), "Global_{91B6F361-C3C7-4aed-AAF1-513C07325767}");
}

TEST(MachineLock, ASecondHolderIsRefusedWithAlreadyExistsUntilTheFirstCloses) {
    QTemporaryDir dir;
    MachineLock first;
    MachineLock second;
    EXPECT_EQ(first.Create(dir.path().toStdString(), kName), 0u);
    EXPECT_TRUE(first.IsHeld());
    // Both objects live in one process, so a lock owned by the process, such as a POSIX fcntl
    // record lock, would not be refused here.
    EXPECT_EQ(second.Create(dir.path().toStdString(), kName), kErrorAlreadyExists);
    EXPECT_FALSE(second.IsHeld());
    first.Close();
    EXPECT_EQ(second.Create(dir.path().toStdString(), kName), 0u);
    // The file is this user's alone.
    struct stat info {};
    ASSERT_EQ(
        ::stat((dir.path() + "/Global_{91B6F361-C3C7-4aed-AAF1-513C07325767}").toUtf8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// An ended holder leaves no file behind, and the next start makes it anew.
TEST(MachineLock, CloseRemovesTheFile) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/" + QString::fromStdString(MachineLock::FileName(kName));
    {
        MachineLock lock;
        ASSERT_EQ(lock.Create(dir.path().toStdString(), kName), 0u);
        EXPECT_TRUE(QFileInfo::exists(file));
        lock.Close();
        EXPECT_FALSE(QFileInfo::exists(file));
        // The same object can take the lock again after Close; this time the destructor at the end
        // of the block must remove the file.
        ASSERT_EQ(lock.Create(dir.path().toStdString(), kName), 0u);
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Another user's file, or a link, in the lock's place is not taken.
TEST(MachineLock, OnlyTheUsersOwnRegularFileIsTaken) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/" + MachineLock::FileName(kName);
    MachineLock lock;
    ASSERT_EQ(::symlink("/tmp/elsewhere", path.c_str()), 0);
    EXPECT_EQ(lock.Create(folder, kName), static_cast<std::uint32_t>(ELOOP));
    // The link must go before a real file can be made under the same name.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    if (::geteuid() == 0) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(lock.Create(folder, kName), static_cast<std::uint32_t>(EPERM));
    }
    EXPECT_FALSE(lock.IsHeld());
}

TEST(MachineLock, AFolderThatCannotHoldTheFileFailsWithItsError) {
    QTemporaryDir dir;
    MachineLock lock;
    const std::uint32_t result = lock.Create((dir.path() + "/missing").toStdString(), kName);
    EXPECT_EQ(result, static_cast<std::uint32_t>(ENOENT));
    EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
