// The frame source that captures the real device screen (an X display).
#pragma once

#include <memory>
#include <string>

#include "session/FrameSource.h"

class DeviceScreen;

class CScreenFrameSource : public CFrameSource {
public:
    // display: the X display to capture; empty means $DISPLAY. The connection
    // is opened on first use, on the thread that uses the source.
    explicit CScreenFrameSource(std::string display = {});
    ~CScreenFrameSource() override;

    // Restarts the source (new difference chain) when the screen's size or
    // depth no longer matches the buffers, so a capture never copies more than
    // the buffers hold.
    bool NextFrame(const std::uint8_t** message, std::int32_t* length) override;

protected:
    bool CaptureScreen() override;
    std::int32_t QueryScreen() override;

private:
    std::string m_display;
    std::unique_ptr<DeviceScreen> m_screen;
};
