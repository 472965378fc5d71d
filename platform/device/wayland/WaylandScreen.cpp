#include "platform/device/wayland/WaylandScreen.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/device/Rgb555Conversion.h"
#include "platform/device/wayland/WaylandOutputImage.h"
#include "wlr-screencopy-unstable-v1-client.h"

namespace {

// A wl_shm buffer in a private memory file.
class ShmBuffer {
public:
    ~ShmBuffer() { Release(); }
    bool Make(wl_shm* shm, int width, int height, int stride, std::uint32_t format) {
        const std::size_t size = static_cast<std::size_t>(stride) * height;
        if (m_buffer != nullptr && m_nSize == size && m_nWidth == width && m_nFormat == format) {
            return true;
        }
        Release();
        const int fd = memfd_create("vistrel-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        m_buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
        wl_shm_pool_destroy(pool);
        close(fd);
        m_pData = static_cast<std::uint8_t*>(data);
        m_nSize = size;
        m_nWidth = width;
        m_nFormat = format;
        return m_buffer != nullptr;
    }
    void Release() {
        if (m_buffer != nullptr) {
            wl_buffer_destroy(m_buffer);
            m_buffer = nullptr;
        }
        if (m_pData != nullptr) {
            munmap(m_pData, m_nSize);
            m_pData = nullptr;
        }
    }
    wl_buffer* Buffer() const { return m_buffer; }
    const std::uint8_t* Data() const { return m_pData; }

private:
    wl_buffer* m_buffer = nullptr;
    std::uint8_t* m_pData = nullptr;
    std::size_t m_nSize = 0;
    int m_nWidth = 0;
    std::uint32_t m_nFormat = 0;
};

}  // namespace

struct WaylandScreen::Globals {
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    int transform = 0;
    ShmBuffer buffer;  // the capture thread's only buffer, kept across frames
    bool copiedOnce = false;
};

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* g = static_cast<WaylandScreen::Globals*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && g->output == nullptr) {
        g->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        g->manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, version < 3 ? version : 3));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
    static_cast<WaylandScreen::Globals*>(data)->transform = transform;
}
void OnMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void OnDone(void*, wl_output*) {}
void OnScale(void*, wl_output*, std::int32_t) {}

// Bound at version 2 at most: name and description (version 4) never come.
const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

// The state of one screencopy frame while it is being answered.
struct FrameState {
    bool haveShm = false;
    std::uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool bufferDone = false;
    bool yInvert = false;
    bool ready = false;
    bool failed = false;
    DamageList damage;  // buffer rectangles, rows as in memory
};

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
    auto* f = static_cast<FrameState*>(data);
    if (format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888) {
        f->haveShm = true;
        f->format = format;
        f->width = static_cast<int>(width);
        f->height = static_cast<int>(height);
        f->stride = static_cast<int>(stride);
    }
}
void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<FrameState*>(data)->yInvert =
        (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<FrameState*>(data)->ready = true;
}
void OnFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameState*>(data)->failed = true;
}
void OnDamage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y,
              std::uint32_t width, std::uint32_t height) {
    const auto left = static_cast<std::int32_t>(x & 0x7FFFFFFF);
    const auto top = static_cast<std::int32_t>(y & 0x7FFFFFFF);
    const auto w = static_cast<std::int32_t>(width & 0xFFFF);
    const auto h = static_cast<std::int32_t>(height & 0xFFFF);
    static_cast<FrameState*>(data)->damage.Add(Rect{{left, left + w}, {top, top + h}});
}
void OnLinuxDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameState*>(data)->bufferDone = true;
}

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    OnBuffer, OnFlags, OnReady, OnFailed, OnDamage, OnLinuxDmabuf, OnBufferDone};

}  // namespace

WaylandScreen::WaylandScreen(const std::string& display) {
    m_pDisplay = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (m_pDisplay == nullptr) {
        return;
    }
    m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_bOpen = m_nWakeFd >= 0;
    if (m_bOpen) {
        m_thread = std::thread([this] { Run(); });
    }
}

WaylandScreen::~WaylandScreen() {
    m_bStop.store(true);
    if (m_nWakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!write(m_nWakeFd, &one, sizeof one);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_nWakeFd >= 0) {
        close(m_nWakeFd);
    }
    if (m_pDisplay != nullptr) {
        wl_display_disconnect(m_pDisplay);
    }
}

void WaylandScreen::Run() {
    Globals globals;
    globals.registry = wl_display_get_registry(m_pDisplay);
    wl_registry_add_listener(globals.registry, &kRegistryListener, &globals);
    wl_display_roundtrip(m_pDisplay);
    if (globals.output != nullptr) {
        wl_output_add_listener(globals.output, &kOutputListener, &globals);
        wl_display_roundtrip(m_pDisplay);
    }
    const bool usable =
        globals.shm != nullptr && globals.output != nullptr && globals.manager != nullptr;
    if (usable) {
        while (!m_bStop.load() && WaitForRequest() && CaptureOne(globals)) {
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bGone = true;
    }
    m_arrived.notify_all();
    globals.buffer.Release();
    if (globals.manager != nullptr) {
        zwlr_screencopy_manager_v1_destroy(globals.manager);
    }
    if (globals.output != nullptr) {
        wl_output_destroy(globals.output);
    }
    if (globals.shm != nullptr) {
        wl_shm_destroy(globals.shm);
    }
    wl_registry_destroy(globals.registry);
    wl_display_flush(m_pDisplay);
}

bool WaylandScreen::WaitForRequest() {
    for (;;) {
        bool asked = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bWanted) {
                m_bWanted = false;
                m_bInFlight = true;
                ++m_nRequests;
                asked = true;
            }
        }
        if (asked) {
            // A wake-up still counted would end every wait of the round at
            // once; the destructor's comes after m_bStop, which is read next.
            std::uint64_t count = 0;
            (void)!read(m_nWakeFd, &count, sizeof count);
            return !m_bStop.load();
        }
        if (m_bStop.load()) {
            return false;
        }
        // Events of the output (a new transform) are read meanwhile.
        while (wl_display_prepare_read(m_pDisplay) != 0) {
            if (wl_display_dispatch_pending(m_pDisplay) < 0) {
                return false;
            }
        }
        if (wl_display_flush(m_pDisplay) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_pDisplay);
            return false;
        }
        pollfd fds[2] = {{wl_display_get_fd(m_pDisplay), POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        const int n = poll(fds, 2, 1000);
        bool ok = true;
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            ok = wl_display_read_events(m_pDisplay) == 0;
        } else {
            wl_display_cancel_read(m_pDisplay);
            ok = (fds[0].revents & (POLLERR | POLLHUP)) == 0;
        }
        if (n > 0 && (fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!read(m_nWakeFd, &count, sizeof count);
        }
        if (!ok || wl_display_dispatch_pending(m_pDisplay) < 0) {
            return false;
        }
    }
}

void WaylandScreen::Wake() {
    const std::uint64_t one = 1;
    (void)!write(m_nWakeFd, &one, sizeof one);
}

bool WaylandScreen::CaptureOne(Globals& globals) {
    ShmBuffer& buffer = globals.buffer;
    FrameState state;
    zwlr_screencopy_frame_v1* frame =
        zwlr_screencopy_manager_v1_capture_output(globals.manager, 0, globals.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &state);
    // The first copy is answered at once; the later ones wait for damage.
    const bool withDamage =
        globals.copiedOnce && zwlr_screencopy_frame_v1_get_version(frame) >=
                                  ZWLR_SCREENCOPY_FRAME_V1_COPY_WITH_DAMAGE_SINCE_VERSION;
    const bool announces = zwlr_screencopy_frame_v1_get_version(frame) >= 3;
    bool copied = false;
    bool ok = true;
    while (ok && !state.ready && !state.failed && !m_bStop.load()) {
        if (!copied && state.haveShm && (state.bufferDone || !announces)) {
            if (!buffer.Make(globals.shm, state.width, state.height, state.stride, state.format)) {
                ok = false;
                break;
            }
            if (withDamage) {
                zwlr_screencopy_frame_v1_copy_with_damage(frame, buffer.Buffer());
            } else {
                zwlr_screencopy_frame_v1_copy(frame, buffer.Buffer());
            }
            copied = true;
        }
        // Dispatch what has arrived; otherwise wait for the compositor or
        // for the wake-up of the destructor.
        while (wl_display_prepare_read(m_pDisplay) != 0) {
            wl_display_dispatch_pending(m_pDisplay);
        }
        wl_display_flush(m_pDisplay);
        pollfd fds[2] = {{wl_display_get_fd(m_pDisplay), POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        const int n = poll(fds, 2, 1000);
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            ok = wl_display_read_events(m_pDisplay) == 0;
        } else {
            wl_display_cancel_read(m_pDisplay);
            ok = (fds[0].revents & (POLLERR | POLLHUP)) == 0;
        }
        if (ok && wl_display_dispatch_pending(m_pDisplay) < 0) {
            ok = false;
        }
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (ok && state.ready) {
        globals.copiedOnce = true;
        if (!withDamage) {
            state.damage.Clear();
            state.damage.Add(Rect{{0, state.width}, {0, state.height}});
        }
        Publish(buffer.Data(), static_cast<std::size_t>(state.stride), state.width, state.height,
                state.yInvert, globals.transform, state.damage);
    } else {
        {
            // Asked again at once: the loop still waits for this frame.
            std::lock_guard<std::mutex> guard(m_lock);
            m_bInFlight = false;
            m_bWanted = true;
        }
        if (ok && state.failed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return ok && !m_bStop.load();
}

void WaylandScreen::Publish(const std::uint8_t* data, std::size_t stride, int width, int height,
                            bool yInvert, int transform, const DamageList& bufferDamage) {
    int lw = 0;
    int lh = 0;
    LogicalSize(transform, width, height, &lw, &lh);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A new size or a new transform changes the whole picture.
        const bool whole =
            lw != m_nWidth || lh != m_nHeight || transform != m_nTransform || m_nSerial == 0;
        m_picture.resize(static_cast<std::size_t>(lw) * lh);
        DamageList logical;
        if (whole) {
            logical.Add(Rect{{0, lw}, {0, lh}});
        } else {
            for (const Rect& r : bufferDamage) {
                logical.Add(LogicalRectOf(transform, width, height, yInvert, r));
            }
        }
        // Only the damaged pixels are moved; the rest of the picture is the
        // same as the last frame's.
        for (const Rect& r : logical) {
            ToLogicalRect(data, stride, width, height, yInvert, transform, r, m_picture.data());
        }
        m_nTransform = transform;
        m_nWidth = lw;
        m_nHeight = lh;
        m_damaged.Add(logical);
        m_nConvertedPixels += logical.Area();
        m_bInFlight = false;
        ++m_nSerial;
    }
    m_nFrames.fetch_add(1);
    m_arrived.notify_all();
}

bool WaylandScreen::GetMetrics(ScreenMetrics* out) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bGone || m_nSerial == 0) {
        return false;
    }
    if (out != nullptr) {
        out->width = m_nWidth;
        out->height = m_nHeight;
        out->depth = 24;
    }
    return true;
}

bool WaylandScreen::Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                               DamageList* changed) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (dest == nullptr || m_bGone || m_nSerial == 0 || width <= 0 || height <= 0 ||
        width > m_nWidth || height > m_nHeight ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2 > capacity) {
        return false;
    }
    static const ScreenPixelFormat kXrgb{32, 0xFF0000, 0x00FF00, 0x0000FF, false};
    const auto* picture = reinterpret_cast<const std::uint8_t*>(m_picture.data());
    const std::size_t stride = static_cast<std::size_t>(m_nWidth) * 4;
    if (changed == nullptr) {
        ConvertTo555BottomUp(kXrgb, picture, stride, width, height, dest);
    } else {
        DamageList rects;
        if (width != m_nWidth || height != m_nHeight) {
            rects.Add(Rect{{0, width}, {0, height}});
        } else {
            rects = m_damaged;
            rects.ClipTo(Size{width, height});
        }
        changed->Clear();
        const std::size_t destStride = static_cast<std::size_t>(width) * 2;
        for (const Rect& r : rects) {
            const Span rows = UpdateRectTo555BottomUp(
                kXrgb, picture + static_cast<std::size_t>(r.y.first) * stride + r.x.first * 4,
                stride, r.Width(), r.Height(),
                dest + static_cast<std::size_t>(height - r.y.end) * destStride + r.x.first * 2,
                destStride);
            if (!rows.Empty()) {
                changed->Add(Rect{r.x, {r.y.end - rows.end, r.y.end - rows.first}});
            }
        }
    }
    m_damaged.Clear();
    m_nTakenSerial = m_nSerial;
    return true;
}

bool WaylandScreen::WaitForChange(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_bGone && m_nSerial == m_nTakenSerial && !m_bInFlight && !m_bWanted) {
        // The loop is ready for a frame: only now is the compositor asked.
        m_bWanted = true;
        Wake();
    }
    return m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] {
        return m_bGone || m_nSerial != m_nTakenSerial;
    }) && !m_bGone;
}

std::uint64_t WaylandScreen::FrameRequests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nRequests;
}

std::int64_t WaylandScreen::ConvertedPixels() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nConvertedPixels;
}
