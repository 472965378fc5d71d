// The device screen as a Linux framebuffer (/dev/fb0): the visible screen of
// the framebuffer memory, mapped read-only, converted into 16-bit 5-5-5
// pixels, bottom row first.
//
// The layout (size, pan offset, line length, colour bitfields) is read again
// at every GetMetrics, so a program that pans between pages (double
// buffering) is followed; the mapping is made again when the framebuffer's
// memory size changes. The framebuffer tells nothing of changes:
// WaitForChange sleeps one poll period (at most its time-out) and says the
// screen may have changed, so the caller compares at that rate; a capture
// over the previous one compares the screen in tiles (kTileColumns x
// kTileRows) and reports the tiles that differed as its changed rectangles.
//
// Threading: used by one thread at a time (the agent's session thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/device/ScreenCapture.h"
#include "platform/device/fb/FramebufferLayout.h"

class FramebufferScreen final : public IScreenCapture {
public:
    // Reads the layout of the open framebuffer; false when it cannot.
    using LayoutReader = std::function<bool(int fd, FramebufferLayout* out)>;

    // How often WaitForChange lets the caller compare.
    static constexpr std::uint32_t kPollMs = 20;
    // The tiles a capture compares.
    static constexpr int kTileColumns = 64;
    static constexpr int kTileRows = 16;

    // path: the framebuffer device, opened read-only. readLayout: where the
    // layout comes from (the device's own requests; a test's file-backed
    // framebuffer gives its own).
    explicit FramebufferScreen(std::string path, LayoutReader readLayout = ReadFramebufferLayout);
    ~FramebufferScreen() override;
    FramebufferScreen(const FramebufferScreen&) = delete;
    FramebufferScreen& operator=(const FramebufferScreen&) = delete;

    // True when the device is open.
    bool IsOpen() const { return m_fd >= 0; }
    // errno of the failed open (0 when open).
    int OpenError() const { return m_nOpenError; }

    bool GetMetrics(ScreenMetrics* out) override;
    bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                    DamageList* changed) override;
    bool WaitForChange(std::uint32_t timeoutMs) override;

private:
    // Reads the layout and maps the memory it names; false when unusable.
    bool Refresh();
    void Unmap();

    const std::string m_path;
    const LayoutReader m_readLayout;
    int m_fd = -1;
    int m_nOpenError = 0;
    FramebufferLayout m_layout;
    bool m_bUsable = false;
    const std::uint8_t* m_pMemory = nullptr;
    std::size_t m_nMapped = 0;
};
