// FeedScreen: a file of its own, as the intake's declarations and the
// viewer's trace hook cannot meet in one file.
#include <QCoreApplication>

#include "CaptureTestSupport.h"
#include "stream/intake/FrameIntake.h"

namespace capturetest {

void FeedScreen(CMainFrame& frame, CCaptureScreen& screen, bool restart) {
    if (restart) {
        screen.StopCapture();
        frame.Intake().FreeFrameBuffers();
    }
    std::vector<std::uint8_t> message;
    if (!screen.Next(&message)) {
        return;
    }
    frame.Intake().DisplayFrame(message.data(), static_cast<std::int32_t>(message.size()));
    QCoreApplication::sendPostedEvents(&frame);
}

}  // namespace capturetest
