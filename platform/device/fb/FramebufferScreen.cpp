/*
 * Maps a framebuffer device and converts its visible part into bottom-up 5-5-5 pixels, optionally
 * reporting which rectangles differ from what the destination held. GetMetrics goes through
 * Refresh, which reads the layout, checks it and keeps the mapping in step; Capture555 then works
 * from that stored state without refreshing it. A caller therefore asks for the metrics before a
 * capture to pick up a new size or pan offset.
 */
#include "platform/device/fb/FramebufferScreen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

FramebufferScreen::FramebufferScreen(std::string path, LayoutReader readLayout)
    : m_path(std::move(path)), m_readLayout(std::move(readLayout)) {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_nOpenError = errno;
        return;
    }
    // The result is not needed here: a failure leaves m_bUsable false, and the next GetMetrics
    // tries again.
    Refresh();
}

FramebufferScreen::~FramebufferScreen() {
    Unmap();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void FramebufferScreen::Unmap() {
    if (m_pMemory != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(m_pMemory), m_nMapped);
        // Cleared so that Refresh maps anew and the destructor does not unmap twice.
        m_pMemory = nullptr;
        m_nMapped = 0;
    }
}

bool FramebufferScreen::Refresh() {
    // Cleared first, so that every early return below leaves Capture555 refusing to run.
    m_bUsable = false;
    FramebufferLayout layout;
    if (m_fd < 0 || !m_readLayout || !m_readLayout(m_fd, &layout) || !IsUsableLayout(layout)) {
        return false;
    }
    // A pan changes only the offsets, so the mapping stays while the memory size is the same.
    if (m_pMemory == nullptr || m_nMapped != layout.memorySize) {
        Unmap();
        void* memory = ::mmap(nullptr, layout.memorySize, PROT_READ, MAP_SHARED, m_fd, 0);
        if (memory == MAP_FAILED) {
            return false;
        }
        m_pMemory = static_cast<const std::uint8_t*>(memory);
        m_nMapped = layout.memorySize;
    }
    // Stored only once the mapping fits it, so Capture555 never pairs a new layout with old
    // memory.
    m_layout = layout;
    m_bUsable = true;
    return true;
}

bool FramebufferScreen::GetMetrics(ScreenMetrics* out) {
    if (!Refresh()) {
        return false;
    }
    if (out != nullptr) {
        out->width = static_cast<int>(m_layout.width);
        out->height = static_cast<int>(m_layout.height);
        out->depth = static_cast<int>(m_layout.bitsPerPixel);
    }
    return true;
}

bool FramebufferScreen::Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                                   DamageList* changed) {
    // The size may be smaller than the screen, which captures its top-left part. The destination
    // needs two bytes per pixel: 1024x768 takes 1572864.
    if (dest == nullptr || width <= 0 || height <= 0 || !m_bUsable ||
        static_cast<std::uint32_t>(width) > m_layout.width ||
        static_cast<std::uint32_t>(height) > m_layout.height ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2 > capacity) {
        return false;
    }
    const ScreenPixelFormat format = PixelFormatOf(m_layout);
    const std::uint8_t* visible = m_pMemory + VisibleStart(m_layout);
    if (changed == nullptr) {
        ConvertTo555BottomUp(format, visible, m_layout.lineLength, width, height, dest);
        return true;
    }
    // The framebuffer tells nothing of what changed: tiles of the screen are
    // compared with dest as they are converted, and each one that differed
    // adds the rows of it that did.
    changed->Clear();
    const std::size_t destStride = static_cast<std::size_t>(width) * 2;
    const std::size_t bytesPerPixel = m_layout.bitsPerPixel / 8;
    for (int top = 0; top < height; top += kTileRows) {
        const int rows = height - top < kTileRows ? height - top : kTileRows;
        for (int left = 0; left < width; left += kTileColumns) {
            const int columns = width - left < kTileColumns ? width - left : kTileColumns;
            const std::uint8_t* src = visible +
                                      static_cast<std::size_t>(top) * m_layout.lineLength +
                                      static_cast<std::size_t>(left) * bytesPerPixel;
            // The tile's lowest screen row comes first in dest. With height 100, the tile at top 0
            // with 16 rows starts at dest row 84, and the last one, at top 96 with 4 rows, at dest
            // row 0.
            std::uint8_t* at = dest + static_cast<std::size_t>(height - top - rows) * destStride +
                               static_cast<std::size_t>(left) * 2;
            const Span inTile = UpdateRectTo555BottomUp(format, src, m_layout.lineLength, columns,
                                                        rows, at, destStride);
            if (!inTile.Empty()) {
                const int end = top + rows;
                // The span counts rows up from the tile's bottom, so it is flipped back to screen
                // rows: top 32 with 16 rows ends at 48, and a span of 2 to 5 becomes rows 43 to
                // 46.
                changed->Add(Rect{{left, left + columns}, {end - inTile.end, end - inTile.first}});
            }
        }
    }
    return true;
}

bool FramebufferScreen::WaitForChange(std::uint32_t timeoutMs) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(timeoutMs < kPollMs ? timeoutMs : kPollMs));
    return true;
}
