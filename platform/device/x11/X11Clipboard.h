// The CLIPBOARD selection of an X display (IDeviceClipboard.h): XFixes
// tells of every new owner; the text of one that is not ours is fetched as
// UTF8_STRING into a property of our own window. SetText makes that window
// the owner and it serves UTF8_STRING, TEXT, STRING (Latin-1 text only) and
// TARGETS. Texts that need the incremental transfer (INCR, far beyond
// kClipTextLimit) are not fetched; the text served goes in one property.
//
// Threading: one thread of its own with its own connection; the hand-over
// with the callers is a lock held only to swap strings, and a pipe wakes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device/DeviceClipboard.h"

class X11Clipboard final : public IDeviceClipboard {
public:
    // display: an X display name; empty means $DISPLAY.
    explicit X11Clipboard(std::string display);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    bool Start() override;
    void Stop() override;
    bool TakeChanged(std::string* text) override;
    void SetText(const std::string& text) override;
    // How many texts of other programs were read so far and handed to
    // TakeChanged (any thread).
    std::uint32_t ReadCount() const { return m_nRead.load(); }
    // Whether a text read is waiting for TakeChanged (any thread).
    bool HasChanged() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_bChanged;
    }

private:
    void Run(void* connection, std::uint32_t window);

    std::string m_display;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint32_t> m_nRead{0};
    std::mutex m_lock;
    bool m_bChanged = false;
    std::string m_changed;  // the last text another program copied
    bool m_bOwnAsked = false;
    std::string m_toOwn;  // SetText's text, for the thread to take
};
