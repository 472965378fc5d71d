/*
 * Copies the root window into the caller's buffer as 555 pixels, bottom row first, and reads again
 * only what changed where it can. DrainEvents turns X events into rectangles in m_damaged and into
 * new sizes; WaitForChange waits for them, and Capture555 takes the list and has it read through
 * shared memory or plain requests, both of which end in Deliver. A partial capture patches the
 * previous picture, so the caller must pass the same buffer with its contents intact. After a lost
 * connection it is WaitForChange that opens a new one. No lock is taken here, so calls must not
 * overlap.
 */
#include "platform/device/x11/X11Screen.h"

#include "platform/device/x11/SigpipeGuard.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include <poll.h>

#include <chrono>
#include <thread>

#include <xcb/damage.h>
#include <xcb/shm.h>

namespace {

// xcb allocates its replies with malloc, so they must go back through free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

// The result points into the connection's setup data and is valid only as long as the connection.
const xcb_visualtype_t* FindVisual(const xcb_screen_t* screen, xcb_visualid_t id) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) {
                return v.data;
            }
        }
    }
    return nullptr;
}

}  // namespace

// A display that cannot be opened is not reported here; WaitForChange tries again.
X11Screen::X11Screen(std::string display, bool useSharedMemory)
    : m_display(std::move(display)), m_bUseSharedMemory(useSharedMemory) {
    SigpipeGuard guard;
    Open();
}

X11Screen::~X11Screen() {
    SigpipeGuard guard;
    Close();
}

// The segment goes first, while the connection it was created on still exists. Clearing
// m_pLastDest makes the next capture read the whole frame instead of patching a picture from the
// old connection.
void X11Screen::Close() {
    m_segment.Release();
    m_connection.reset();
    m_bShmAvailable = false;
    m_bConvertible = false;
    m_bDamage = false;
    m_pLastDest = nullptr;
}

// Damage tracking is optional. If a step fails, m_bDamage stays false; WaitForChange then reports
// a change at once and each capture reads the full frame.
void X11Screen::TrackDamage() {
    xcb_connection_t* c = m_connection->Get();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (ext == nullptr || !ext->present) {
        return;
    }
    // The extension wants the version settled before its other requests are used.
    XReply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (version == nullptr) {
        return;
    }
    // Raw rectangles: one event per drawing, none to acknowledge. A drawing
    // the server handles before a GetImage has sent its event before the
    // image's reply, so a band read after draining the events holds it.
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    // The checked form waits for the server's answer, so a refusal is seen here and not later
    // among the events.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_damage_create_checked(c, damage, m_connection->Root(),
                                                       XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
    if (error != nullptr) {
        std::free(error);
        return;
    }
    // The server assigns extension event numbers at run time, so DrainEvents has to compare
    // against this base.
    m_nDamageEvent = ext->first_event;
    m_bDamage = true;
}

bool X11Screen::Open() {
    Close();
    auto connection = std::make_unique<XConnection>(m_display);
    if (!connection->IsOpen()) {
        return false;
    }
    // Stored before the rest is set up, because RefreshGeometry and TrackDamage work on the
    // member.
    m_connection = std::move(connection);
    xcb_connection_t* c = m_connection->Get();
    const xcb_screen_t* screen = m_connection->Screen();
    const xcb_setup_t* setup = xcb_get_setup(c);

    m_format = ScreenPixelFormat{};
    m_nDepth = screen->root_depth;
    // Depth counts the meaningful bits, not the storage: depth 24 commonly takes 32 bits per
    // pixel. The format list gives the storage size and the row padding.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0;
         xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) {
            m_format.bitsPerPixel = f.data->bits_per_pixel;
            m_nScanlinePad = f.data->scanline_pad;
        }
    }
    const xcb_visualtype_t* visual = FindVisual(screen, screen->root_visual);
    // Only these classes describe a pixel by channel masks; for others the masks keep their
    // defaults.
    if (visual != nullptr && (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                              visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR)) {
        m_format.redMask = visual->red_mask;
        m_format.greenMask = visual->green_mask;
        m_format.blueMask = visual->blue_mask;
    }
    m_format.bigEndian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // The padding must be whole bytes because RowStride returns bytes. An unsuitable format does
    // not make Open fail; Capture555 refuses it instead.
    m_bConvertible = IsConvertibleFormat(m_format) && m_nScanlinePad > 0 && m_nScanlinePad % 8 == 0;

    // Size changes arrive as ConfigureNotify on the root: subscribe before the
    // first geometry read so none is missed.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    RefreshGeometry();
    TrackDamage();

    // A version reply shows only that the extension answers. Whether the server accepts our
    // segment shows at the first capture, which can still turn to plain requests.
    if (m_bUseSharedMemory) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (ext != nullptr && ext->present) {
            XReply<xcb_shm_query_version_reply_t> version(
                xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
            m_bShmAvailable = version != nullptr;
        }
    }
    return IsOpen();
}

// On failure the last known size stays in place.
bool X11Screen::RefreshGeometry() {
    if (!IsOpen()) {
        return false;
    }
    xcb_connection_t* c = m_connection->Get();
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, m_connection->Root()), nullptr));
    if (geometry == nullptr) {
        return false;
    }
    m_nWidth = geometry->width;
    m_nHeight = geometry->height;
    return true;
}

void X11Screen::DrainEvents() {
    xcb_connection_t* c = m_connection->Get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (configure->window == m_connection->Root()) {
                // A new size makes the whole new screen damaged, since nothing captured before can
                // be relied on.
                m_nWidth = configure->width;
                m_nHeight = configure->height;
                m_damaged.Add(Rect{{0, m_nWidth}, {0, m_nHeight}});
            }
        } else if (m_bDamage && type == m_nDamageEvent + XCB_DAMAGE_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            const xcb_rectangle_t& a = notify->area;
            // Spans exclude their end: x = 10 with width 5 becomes {10, 15}.
            m_damaged.Add(Rect{{a.x, a.x + a.width}, {a.y, a.y + a.height}});
        }
        std::free(event);
    }
}

bool X11Screen::GetMetrics(ScreenMetrics* out) {
    SigpipeGuard guard;
    if (!IsOpen()) {
        return false;
    }
    DrainEvents();
    // Checked again because reading events is where a broken connection can come to light.
    if (!IsOpen()) {
        return false;
    }
    if (out != nullptr) {
        out->width = m_nWidth;
        out->height = m_nHeight;
        out->depth = m_nDepth;
    }
    return true;
}

bool X11Screen::WaitForChange(std::uint32_t timeoutMs) {
    SigpipeGuard guard;
    if (!IsOpen()) {
        if (Open()) {
            return true;  // a new connection: everything may have changed
        }
        // Sleeps the full time so that a caller looping on this method does not spin while the
        // display is away.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    // Without damage events a change cannot be ruled out, so the caller is told to look.
    if (!m_bDamage) {
        return true;
    }
    // Must come before poll: xcb may already have read events into its own queue, where the socket
    // no longer shows them.
    DrainEvents();
    if (m_damaged.Empty()) {
        pollfd fd{xcb_get_file_descriptor(m_connection->Get()), POLLIN, 0};
        // A fixed deadline keeps wake-ups that bring no damage from stretching the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() < 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                break;  // the time is up (or an interrupted poll: the caller asks again)
            }
            // A readable socket need not mean damage, so the loop goes on until there is some, the
            // connection is lost or the time is up.
            DrainEvents();
            if (!m_damaged.Empty() || !IsOpen()) {
                break;
            }
        }
    }
    // A display that went away is a change too: the next metrics read tells.
    return !m_damaged.Empty() || !IsOpen();
}

// Bytes per row as the server pads them. For width 101 at 16 bits and a pad of 32, 1616 bits round
// up to 1632, which is 204 bytes. The pad must not be 0; Capture555 makes sure of that through
// m_bConvertible.
std::size_t X11Screen::RowStride(int width) const {
    const std::size_t bits = static_cast<std::size_t>(width) * m_format.bitsPerPixel;
    const std::size_t pad = static_cast<std::size_t>(m_nScanlinePad);
    return (bits + pad - 1) / pad * pad / 8;
}

bool X11Screen::Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                           DamageList* changed) {
    m_bLastCaptureShm = false;
    SigpipeGuard guard;
    // Sizes above 0xFFFF would not fit the 16-bit fields of the image requests.
    if (dest == nullptr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        !m_bConvertible || !IsOpen()) {
        return false;
    }
    // Two bytes per pixel: 1920 by 1080 needs 4147200 bytes.
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2 > capacity) {
        return false;
    }
    if (m_bDamage) {
        DrainEvents();
    }
    // A copy, so that a failed capture can put the damage back.
    const DamageList damaged = m_damaged;
    DamageList rects;
    // Reading only the damage is right only if dest already holds the previous frame at this size;
    // otherwise the full frame is read.
    if (m_bDamage && changed != nullptr && m_pLastDest == dest && m_nLastWidth == width &&
        m_nLastHeight == height) {
        rects = damaged;
        rects.ClipTo(Size{width, height});
        // Nothing inside the frame changed: this is a success with an empty list, and no image is
        // requested.
        if (rects.Empty()) {
            m_damaged.Clear();
            m_nLastCaptureRows = 0;
            m_nLastCapturePixels = 0;
            m_nLastCaptureRequests = 0;
            changed->Clear();
            return true;
        }
    } else {
        rects.Add(Rect{{0, width}, {0, height}});
    }
    // Drawing from here on is damage for the next capture.
    m_damaged.Clear();
    if (changed != nullptr) {
        changed->Clear();
    }
    // After a failure dest may be partly written, so the damage is restored and the buffer no
    // longer counts as holding a frame.
    if (!CaptureRects(dest, width, height, rects, changed)) {
        m_damaged.Add(damaged);
        m_pLastDest = nullptr;  // the next capture reads everything
        return false;
    }
    m_pLastDest = dest;
    m_nLastWidth = width;
    m_nLastHeight = height;
    // The rows are the height of the box around all rectangles, so gaps between them count; the
    // pixels are the rectangles' own area.
    const Rect bounds = rects.Bounds();
    m_nLastCaptureRows = bounds.Height();
    m_nLastCapturePixels = rects.Area();
    m_nLastCaptureRequests = static_cast<int>(rects.Count());
    return true;
}

bool X11Screen::CaptureRects(std::uint8_t* dest, int width, int height, const DamageList& rects,
                             DamageList* changed) {
    if (m_bShmAvailable) {
        bool fallBack = false;
        if (CaptureShared(dest, width, height, rects, changed, &fallBack)) {
            m_bLastCaptureShm = true;
            return true;
        }
        // The failure is not one of shared memory, so shared memory stays enabled for the next
        // capture.
        if (!fallBack) {
            return false;
        }
        // The server refuses shared memory (another machine, another user):
        // the plain request is the way from now on.
        m_bShmAvailable = false;
        m_segment.Release();
    }
    return CaptureRequest(dest, width, height, rects, changed);
}

void X11Screen::Deliver(const std::uint8_t* image, std::size_t stride, Rect rect, int width,
                        int height, std::uint8_t* dest, DamageList* changed) const {
    // The frame is stored bottom up: with height 1080 and a rectangle of rows 100 to 109, bottom
    // is 970, the place of screen row 109.
    const std::size_t destStride = static_cast<std::size_t>(width) * 2;
    // Screen rows y .. y+h-1 are frame rows height-y-h .. height-y-1.
    const int bottom = height - rect.y.end;
    std::uint8_t* at = dest + static_cast<std::size_t>(bottom) * destStride +
                       static_cast<std::size_t>(rect.x.first) * 2;
    // Whole rows with no list to fill can be converted straight through, without comparing.
    if (changed == nullptr && rect.Width() == width) {
        ConvertTo555BottomUp(m_format, image, stride, width, rect.Height(), at);
        return;
    }
    // The returned span narrows the report to the rows that differ. For y {100, 110} and rows {2,
    // 5} the rectangle reported is {105, 108}.
    const Span rows = UpdateRectTo555BottomUp(m_format, image, stride, rect.Width(), rect.Height(),
                                              at, destStride);
    if (changed != nullptr && !rows.Empty()) {
        // Row i of the rectangle, counted from its bottom, is screen row
        // y.end - 1 - i.
        changed->Add(Rect{rect.x, {rect.y.end - rows.end, rect.y.end - rows.first}});
    }
}

bool X11Screen::CaptureShared(std::uint8_t* dest, int width, int height, const DamageList& rects,
                              DamageList* changed, bool* fallBack) {
    xcb_connection_t* c = m_connection->Get();
    // Offsets into the segment are 32-bit in the request, so a larger frame has to go the plain
    // way.
    if (RowStride(width) * static_cast<std::size_t>(height) >
        std::numeric_limits<std::uint32_t>::max()) {
        *fallBack = true;
        return false;
    }
    // The rectangles lie one after the other in the segment, so every request
    // can be sent before the first reply is awaited. They do not overlap, so
    // they need no more than the whole screen.
    std::size_t offsets[DamageList::kMaxRects] = {};
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < rects.Count(); ++i) {
        offsets[i] = bytes;
        // Each rectangle starts on a multiple of 64: 4000 bytes take up 4032. The extra 64 bytes
        // per possible rectangle in the segment size cover this rounding.
        bytes += (RowStride(rects[i].Width()) * static_cast<std::size_t>(rects[i].Height()) + 63) /
                 64 * 64;
    }
    if (m_segment.Size() < bytes) {
        // Room for the whole root, so that captures of the same screen reuse it.
        std::size_t size = bytes + 64 * DamageList::kMaxRects;
        // Sized for the root only when the requested frame lies within it; otherwise just the
        // bytes needed now are taken.
        if (m_nWidth >= width && m_nHeight >= height) {
            const std::size_t full = RowStride(m_nWidth) * static_cast<std::size_t>(m_nHeight) +
                                     64 * DamageList::kMaxRects;
            if (full <= std::numeric_limits<std::uint32_t>::max() && full > size) {
                size = full;
            }
        }
        if (!m_segment.Create(c, size)) {
            *fallBack = IsOpen();
            return false;
        }
    }
    xcb_shm_get_image_cookie_t cookies[DamageList::kMaxRects];
    for (std::size_t i = 0; i < rects.Count(); ++i) {
        const Rect& r = rects[i];
        cookies[i] = xcb_shm_get_image(
            c, m_connection->Root(), static_cast<std::int16_t>(r.x.first),
            static_cast<std::int16_t>(r.y.first), static_cast<std::uint16_t>(r.Width()),
            static_cast<std::uint16_t>(r.Height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            m_segment.Segment(), static_cast<std::uint32_t>(offsets[i]));
    }
    bool ok = true;
    for (std::size_t i = 0; i < rects.Count(); ++i) {
        // Every reply is collected, also after a failed one.
        xcb_generic_error_t* error = nullptr;
        XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookies[i], &error));
        const Rect& r = rects[i];
        const std::size_t stride = RowStride(r.Width());
        if (reply == nullptr) {
            // BadMatch: the rectangle is no longer inside the screen, which is
            // a size change, not a shared-memory problem.
            const bool sizeChanged = error != nullptr && error->error_code == XCB_MATCH;
            // Only the first failure decides on the fallback, and no more images are delivered
            // after it.
            if (ok && error != nullptr && !sizeChanged) {
                *fallBack = true;
            }
            std::free(error);
            if (sizeChanged) {
                RefreshGeometry();
            }
            ok = false;
            continue;
        }
        // A changed depth or a short image would be read with the wrong layout, so the capture
        // fails.
        if (!ok || reply->depth != m_nDepth ||
            reply->size < stride * static_cast<std::size_t>(r.Height())) {
            ok = false;
            continue;
        }
        // Read only now, because the server has filled this part of the segment by the time its
        // reply arrives.
        Deliver(m_segment.Data() + offsets[i], stride, r, width, height, dest, changed);
    }
    return ok;
}

// Each rectangle costs a full round trip, since its reply is awaited before the next request is
// sent.
bool X11Screen::CaptureRequest(std::uint8_t* dest, int width, int height, const DamageList& rects,
                               DamageList* changed) {
    xcb_connection_t* c = m_connection->Get();
    for (const Rect& r : rects) {
        const std::size_t stride = RowStride(r.Width());
        xcb_generic_error_t* error = nullptr;
        XReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c,
            xcb_get_image(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->Root(),
                static_cast<std::int16_t>(r.x.first), static_cast<std::int16_t>(r.y.first),
                static_cast<std::uint16_t>(r.Width()), static_cast<std::uint16_t>(r.Height()), ~0u),
            &error));
        if (reply == nullptr) {
            // BadMatch means the rectangle no longer fits the screen, so the size is read anew for
            // the caller's next try.
            if (error != nullptr && error->error_code == XCB_MATCH) {
                RefreshGeometry();
            }
            std::free(error);
            return false;
        }
        const int length = xcb_get_image_data_length(reply.get());
        // Checked before Deliver, which reads stride times height bytes without knowing the
        // length.
        if (reply->depth != m_nDepth || length < 0 ||
            static_cast<std::size_t>(length) < stride * static_cast<std::size_t>(r.Height())) {
            return false;
        }
        Deliver(xcb_get_image_data(reply.get()), stride, r, width, height, dest, changed);
    }
    return true;
}
