// Files dropped onto the views reach the notify target as local paths, and
// the frame's File > "Send Files..." entry: where it sits and what it tells
// when the device link is not one over SSH.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "ViewerTestSupport.h"
#include "viewer/MainFrame.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"

namespace {

using viewertest::RecordingFrame;
using viewertest::RecordingTarget;
using viewertest::ScopedHome;
using viewertest::TestFrameOptions;

class DropTarget : public RecordingTarget {
public:
    void DropFiles(const QStringList& paths) override { drops.push_back(paths); }
    std::vector<QStringList> drops;
};

class FileDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.SetNotifyTarget(&target);
        view.resize(300, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Drags data onto the middle of the view and drops it; whether the view
    // took the drag.
    bool DragAndDrop(const QMimeData& data) {
        const QPoint at(150, 150);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        return drop.isAccepted();
    }

    DropTarget target;
    CMainViewWnd view{nullptr, nullptr};
};

TEST_F(FileDropTest, DroppedFilesGoToTheTargetAsLocalPathsInTheirOrder) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b file.txt")),
                  QUrl(QStringLiteral("https://example.org/remote.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/a $(x).bin"))});
    EXPECT_TRUE(DragAndDrop(data));
    ASSERT_EQ(target.drops.size(), 1u);
    EXPECT_EQ(target.drops[0],
              QStringList({QStringLiteral("/tmp/b file.txt"), QStringLiteral("/tmp/a $(x).bin")}));
}

TEST_F(FileDropTest, ADragWithoutLocalFilesIsNotTaken) {
    QMimeData text;
    text.setText(QStringLiteral("/tmp/not-a-file-drag"));
    EXPECT_FALSE(DragAndDrop(text));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/remote.txt"))});
    EXPECT_FALSE(DragAndDrop(remote));
    EXPECT_TRUE(target.drops.empty());
}

TEST(SendFilesCommand, SitsAfterDisconnectAndNeedsADevice) {
    ScopedHome home;
    SettingsStore settings;
    settings.ResetToDefaults();
    RecordingFrame frame(&settings, TestFrameOptions());
    ASSERT_TRUE(frame.Create());
    QAction* send = frame.findChild<QAction*>(QStringLiteral("command%1").arg(ID_SEND_FILES));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("Send Files..."));
    const QList<QAction*> file = frame.menuBar()->actions().at(0)->menu()->actions();
    const qsizetype at = file.indexOf(send);
    ASSERT_GT(at, 0);
    EXPECT_EQ(file.at(at - 1)->data().toInt(), ID_DISCONNECT_DEVICE);
    // The emulated handheld (the default link) takes files only while it runs.
    viewertest::ClearMessages();
    frame.DropFiles({QStringLiteral("/tmp/x")});
    ASSERT_EQ(viewertest::Messages().size(), 1u);
    EXPECT_EQ(viewertest::Messages()[0].text, Translated(texts::kSendNoDevice));
}

}  // namespace
