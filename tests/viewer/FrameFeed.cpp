// FeedPicture: a test picture through the frame's own intake. A file of its
// own, as the intake's declarations and the viewer's trace hook cannot meet
// in one file.
#include <cstring>

#include <QCoreApplication>

#include "ViewerTestSupport.h"
#include "session/FrameSource.h"
#include "session/ScreenFrameHeader.h"
#include "stream/intake/FrameIntake.h"

namespace viewertest {

namespace {

// Serves one still screen of raw pixels.
class PictureSource : public CFrameSource {
public:
    PictureSource(const std::vector<std::uint16_t>& raw, int width, int height)
        : m_raw(raw), m_width(width), m_height(height) {}

protected:
    bool CaptureScreen() override {
        SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height),
                         16, kPixelFormat555, 0);
        std::memcpy(CurrentFrame(), m_raw.data(), m_raw.size() * 2);
        return true;
    }
    std::int32_t QueryScreen() override {
        m_nWidth = m_width;
        m_nHeight = m_height;
        m_nBitsPerPixel = 16;
        return m_nWidth * m_nHeight * 2;
    }

private:
    const std::vector<std::uint16_t>& m_raw;
    int m_width;
    int m_height;
};

}  // namespace

void FeedPicture(CMainFrame& frame, const TestPicture& picture) {
    FeedRawPicture(frame, picture.Raw(), picture.Width(), picture.Height());
}

std::vector<std::uint8_t> FirstFrameMessage(const std::vector<std::uint16_t>& raw, int width,
                                            int height) {
    PictureSource source(raw, width, height);
    const std::uint8_t* message = nullptr;
    std::int32_t length = 0;
    if (!source.StartCapture() || !source.NextFrame(&message, &length) || length <= 0) {
        return {};
    }
    return {message, message + length};
}

void FeedRawPicture(CMainFrame& frame, const std::vector<std::uint16_t>& raw, int width,
                    int height) {
    PictureSource source(raw, width, height);
    if (!source.StartCapture()) {
        return;
    }
    const std::uint8_t* message = nullptr;
    std::int32_t length = 0;
    // The chain starts from zeros on both sides, so the first message is the
    // whole picture.
    frame.Intake().FreeFrameBuffers();
    if (!source.NextFrame(&message, &length)) {
        return;
    }
    frame.Intake().DisplayFrame(message, length);
    QCoreApplication::sendPostedEvents(&frame);
}

}  // namespace viewertest
