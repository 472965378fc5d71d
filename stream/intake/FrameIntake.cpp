/*
 * Decodes received screen messages and keeps the viewer's display image up to date. On the service
 * thread, a message is checked, restored into the decoder's buffer, reduced to changed rectangles
 * and converted into a turned band, which is left in a one-slot mailbox. On the UI thread,
 * TakePicture moves that band out, merges it into the display image, corrects its turn if a rotate
 * command came in between, and puts the band's memory back for reuse. The decode lock covers the
 * decoder and its bookkeeping, the mailbox lock the slot and the published size. When both are
 * held, the decode lock is taken first.
 */
#include "stream/intake/FrameIntake.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "session/PixelConversion.h"
#include "stream/intake/TurnedConversion.h"

namespace {

// ApplyBand steps through pixels with a literal 3 bytes, so a change to this depth has to be
// matched there.
constexpr std::int32_t kImageBpp = 24;

// The display rotation for a frame: the user rotation (0..359) plus the
// frame's own rotation, which comes from outside and is brought into 0..359
// before it is added.
std::int32_t DisplayRotationOf(std::int32_t userRotation, std::int32_t frameRotation) {
    // The frame's rotation is normalised first so that an extreme received value cannot overflow
    // the sum. With a user rotation of 270 and a frame rotation of 180 the sum is 450, which gives
    // 90.
    return NormaliseRotation(userRotation + NormaliseRotation(frameRotation));
}

// Makes image width x height at 24 bits unless it is that already (its
// pixels are then left as they are). False when memory is short.
bool EnsureImage(imagekit::Image* image, std::int32_t width, std::int32_t height) {
    // Keeping an image of the right shape is what lets a reused band avoid allocation. The stale
    // pixels do no harm in BuildBand, which converts over the image straight afterwards.
    if (image->IsValid() && image->GetBpp() == kImageBpp && image->GetWidth() == width &&
        image->GetHeight() == height) {
        return true;
    }
    return image->Create(width, height, kImageBpp) != nullptr;
}

// Cuts the pointer to the width the %X of the trace line expects. The result is for trace text and
// cannot be turned back into a pointer where pointers are wider.
unsigned PointerTraceValue(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

// Both structures are copied, so the caller's own may go away, but whatever pUser points to must
// stay valid as long as callbacks can run.
CFrameIntake::CFrameIntake(const FrameIntakeCallbacks& callbacks, const TraceSink& trace)
    : m_callbacks(callbacks), m_trace(trace) {}

CFrameIntake::~CFrameIntake() = default;

FrameDecodeResult CFrameIntake::CheckMessage(const void* body, std::size_t length,
                                             ScreenMessageInfo* info) {
    // Beyond the codec's own limits the received image must be one the image
    // kit can make.
    FrameDecodeResult result = CheckScreenMessage(body, length, info);
    // The side limit is tested on a message the codec has accepted; an earlier rejection keeps its
    // own result code.
    if (result == FrameDecodeResult::kOk && (info->header.nWidth > imagekit::kMaxImageSide ||
                                             info->header.nHeight > imagekit::kMaxImageSide)) {
        result = FrameDecodeResult::kFrameTooLarge;
    }
    return result;
}

// Uses no member state and takes no lock, so it can run beside a decode.
bool CFrameIntake::IsScreenMessage(const void* body, std::size_t length) {
    ScreenMessageInfo info;
    return CheckMessage(body, length, &info) == FrameDecodeResult::kOk;
}

// Order matters here: check, decode, then update the bookkeeping. A rejected message leaves
// through DropMessage before m_lastHeader or the remembered size is touched, so the next message
// still meets a consistent state.
FrameDecodeResult CFrameIntake::DisplayFrame(const void* body, std::int32_t length) {
    // Read before the lock is taken, so time spent waiting for another decode does not shift the
    // arrival time handed to the tap.
    const std::int64_t arrivalNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
    std::lock_guard<std::mutex> lock(m_decodeLock);
    TraceLine(m_trace, "CMainFrame::DisplayFrame %d\n", length);
    // A negative length becomes 0; cast directly it would turn into a huge unsigned size.
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;

    // The header is checked in full before anything is touched.
    ScreenMessageInfo info;
    FrameDecodeResult result = CheckMessage(body, size, &info);
    Rect changed;
    const std::int32_t sizeBefore = m_decoder.FrameSize();
    if (result == FrameDecodeResult::kOk) {
        // Restores into fresh buffers when S changes, so a rejection keeps
        // the previous buffers and their content.
        result = m_decoder.DecodeChecked(info, &changed);
    }
    if (result != FrameDecodeResult::kOk && result != FrameDecodeResult::kUnchanged) {
        DropMessage(result);
        return result;
    }
    // Compares the byte size, not the dimensions. A change from 1080 x 2400 to 2400 x 1080 keeps 2
    // * 1080 * 2400 = 5184000 bytes and is not seen here; EnsureReceivedImage catches it by
    // comparing width and height.
    if (m_decoder.FrameSize() != sizeBefore) {
        OnFrameBuffersRemade();
    }
    // Must come before ShowDecoded: EnsureReceivedImage takes the new size from this header and
    // BuildBand the frame rotation.
    m_lastHeader = info.header;
    RectList rects;
    if (!changed.Empty()) {
        rects.Add(ChangedRect(info, changed));
    }
    return ShowDecoded(info, result, rects, arrivalNs);
}

// Follows the path of DisplayFrame, but the message has no picture header of its own, so the one
// of the last accepted screen message stands in for it when the band is built.
FrameDecodeResult CFrameIntake::DisplayRectMessage(const void* body, std::int32_t length) {
    const std::int64_t arrivalNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
    std::lock_guard<std::mutex> lock(m_decodeLock);
    TraceLine(m_trace, "DisplayRects %d\n", length);
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    RectMessageInfo rects;
    const RectParseResult parsed = ParseRectMessage(body, size, &rects);
    if (parsed != RectParseResult::kOk) {
        TraceLine(m_trace, "DisplayRects: %s\n", RectParseResultName(parsed));
        DropMessage(FrameDecodeResult::kBadRectMessage);
        return FrameDecodeResult::kBadRectMessage;
    }
    // Without a received image of the same size there is nothing the rectangles could apply to.
    // After DiscardReceivedImage this refuses rectangle messages until a screen message has been
    // accepted.
    if (!m_bReceived || rects.nWidth != m_lastHeader.nWidth ||
        rects.nHeight != m_lastHeader.nHeight) {
        DropMessage(FrameDecodeResult::kBadRectMessage);
        return FrameDecodeResult::kBadRectMessage;
    }
    Rect changed;
    const FrameDecodeResult result = m_decoder.ApplyRects(rects, &changed);
    if (result != FrameDecodeResult::kOk && result != FrameDecodeResult::kUnchanged) {
        DropMessage(result);
        return result;
    }
    // ShowDecoded and the steps below it read just the header from info; the two sizes are filled
    // in to match the decoder.
    ScreenMessageInfo info;
    info.header = m_lastHeader;
    info.nFrameSize = m_decoder.FrameSize();
    info.nCapacity = m_decoder.Capacity();
    // Each rectangle is converted on its own: two changes far apart cost
    // their own pixels, not the band between them.
    RectList list;
    for (std::size_t i = 0; i < rects.nRects; ++i) {
        const RectEntry& r = rects.rects[i];
        // Ranges are half open: x 10 with width 20 becomes columns 10 to 30, with 30 outside.
        list.Add(ChangedRect(info, Rect{{r.x, r.x + r.width}, {r.row, r.row + r.height}}));
    }
    return ShowDecoded(info, result, list, arrivalNs);
}

void CFrameIntake::RectList::Add(const Rect& rect) {
    if (rect.Empty()) {
        return;
    }
    for (std::size_t i = 0; i < nCount; ++i) {
        // If the union with an entry equals that entry, the new rectangle lies inside it. The
        // opposite case is not looked for, so a large rectangle added after a small one leaves
        // both. Overlap costs some double conversion but gives the same pixels, as both come from
        // the same buffer.
        if (rects[i].Union(rect) == rects[i]) {
            return;  // inside one already there
        }
    }
    if (nCount < rects.size()) {
        rects[nCount++] = rect;
        return;
    }
    // With 16 entries held, a 17th that lies in none of them folds the list into one bounding
    // rectangle. This may cover unchanged pixels, but no change is lost, and the list has room
    // again.
    Rect bounds = rect;
    for (std::size_t i = 0; i < nCount; ++i) {
        bounds = bounds.Union(rects[i]);
    }
    rects[0] = bounds;
    nCount = 1;
}

// Shared end of both message kinds. It runs with m_decodeLock held, which keeps the reconstruction
// buffer still while the tap and BuildBand read it.
FrameDecodeResult CFrameIntake::ShowDecoded(const ScreenMessageInfo& info, FrameDecodeResult result,
                                            const RectList& changed, std::int64_t arrivalNs) {
    // Has to run before m_bConverted is read below, because a new size clears that flag. It also
    // publishes the size before the window is asked to fit it.
    EnsureReceivedImage();
    RequestAutoSize();

    // Leaves before the tap and the conversion. If this message brought a new size, m_bConverted
    // stays false and the next changed frame is converted whole.
    if (result == FrameDecodeResult::kUnchanged) {
        TraceLine(m_trace, "No need to display");
        m_nMessages.fetch_add(1);
        return result;
    }
    const bool is565 = info.header.dwPixelFormat != kPixelFormat555;
    TraceLine(m_trace, "bIs565Format %d ScreenWidth :%d Height:%d\n", is565 ? 1 : 0,
              info.header.nWidth, info.header.nHeight);
    // The pictures hold earlier frames' pixels; only the pixels the difference
    // touched need converting, unless the picture is new or the arrangement
    // or row order changed.
    const bool flip = info.header.bFlip != 0;
    // Called before the band is built, so a watcher gets the frame even when memory for the
    // picture runs short.
    if (m_tap.pfnFrame != nullptr) {
        const RawFrame frame{m_decoder.Reconstruction(), info.header.nWidth, info.header.nHeight,
                             flip, is565};
        m_tap.pfnFrame(m_tap.pUser, frame, NormaliseRotation(info.header.nRotation), arrivalNs);
    }
    // The comparison is with the last frame converted, not the last message, so a row order or
    // pixel format that changed on an unchanged message is still noticed later.
    const bool whole = !m_bConverted || flip != m_bConvertedFlip || is565 != m_bConverted565;
    m_bConverted = true;
    m_bConvertedFlip = flip;
    m_bConverted565 = is565;
    if (BuildBand(info, DisplayRotationOf(m_nUserRotation.load(), info.header.nRotation), changed,
                  whole)) {
        PublishBand();
    } else {
        // The rectangles of this frame, and of any band taken back for it, are gone now. Clearing
        // the flag makes the next changed frame convert the whole picture, which covers them.
        m_bConverted = false;
    }
    m_nMessages.fetch_add(1);
    return result;
}

void CFrameIntake::DropMessage(FrameDecodeResult result) {
    TraceLine(m_trace, "DisplayFrame dropped: %s\n", FrameDecodeResultName(result));
    m_nMessages.fetch_add(1);
}

void CFrameIntake::SetFrameTap(const FrameTap& tap) {
    // The tap is called under this same lock, so the exchange cannot happen in the middle of a
    // call.
    std::lock_guard<std::mutex> lock(m_decodeLock);
    m_tap = tap;
}

void CFrameIntake::NoteDropped(const char* why) {
    TraceLine(m_trace, "DisplayFrame dropped: %s\n", why);
    m_nMessages.fetch_add(1);
}

// The caller holds m_decodeLock. Zeroing the remembered size sends the next frame through the full
// path of EnsureReceivedImage. The published size is left alone, so readers keep seeing the old
// one until then.
void CFrameIntake::OnFrameBuffersRemade() {
    m_nRememberedWidth = 0;
    m_nRememberedHeight = 0;
    m_nDisplayRotation.store(0);
    m_bConverted = false;
    TraceLine(m_trace, "Free all memory\n");
}

// No pixels are allocated here, whatever the trace text says. A new size is remembered and
// published, and the next conversion is forced to be whole.
void CFrameIntake::EnsureReceivedImage() {
    const std::int32_t width = m_lastHeader.nWidth;
    const std::int32_t height = m_lastHeader.nHeight;
    if (m_bReceived && width == m_nRememberedWidth && height == m_nRememberedHeight) {
        TraceLine(m_trace, "No need to Create CxImage : w%d h:%d %d %d\n", m_nRememberedWidth,
                  m_nRememberedHeight, width, height);
        return;
    }
    m_nRememberedWidth = width;
    m_nRememberedHeight = height;
    m_bReceived = true;
    TraceLine(m_trace, "Create CxImage : w%d h:%d ptr:%X\n", width, height,
              PointerTraceValue(m_decoder.Reconstruction()));
    m_bConverted = false;
    PublishReceivedInfo();
}

// With a height of 100, raw rows 10 to 30 of an upside down frame become memory rows 70 to 90.
// Columns are unaffected.
Rect CFrameIntake::ChangedRect(const ScreenMessageInfo& info, const Rect& changed) {
    // Upside down: raw row r is image memory row height - 1 - r.
    return Rect{changed.x,
                info.header.bFlip != 0 ? changed.y.Flipped(info.header.nHeight) : changed.y};
}

// Takes rects by value because the rectangles of a band taken back are added to the list. The slot
// is emptied under the mailbox lock, but converting is done outside it, so the UI thread does not
// wait for pixel work.
bool CFrameIntake::BuildBand(const ScreenMessageInfo& info, std::int32_t rotation, RectList rects,
                             bool whole) {
    m_nDisplayRotation.store(rotation);
    bool untaken = false;
    {
        // A band not taken yet is taken back: the new one covers its pixels
        // too. Otherwise the slot may hold one the UI gave back, whose memory
        // is reused.
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        m_build = std::move(m_slot);
        untaken = m_bSlotNew;
        m_bSlotNew = false;
    }
    if (!m_build) {
        // A failed allocation is reported by the return value instead of an exception, and the
        // caller then forces a whole band next time.
        m_build.reset(new (std::nothrow) Band);
        if (!m_build) {
            return false;
        }
    }
    const std::int32_t width = info.header.nWidth;
    const std::int32_t height = info.header.nHeight;
    Band& band = *m_build;
    // The old rectangles must be collected before the loop below overwrites the parts. They are in
    // received-image coordinates, so they stay valid if the rotation has changed since. If the
    // size changed, whole is already set and they are not used.
    if (untaken) {
        whole = whole || band.bWhole;
        for (std::size_t i = 0; i < band.nParts && !whole; ++i) {
            rects.Add(band.parts[i].rect);
        }
    }
    // A changed frame without a known rectangle is treated as a change of the whole picture.
    if (whole || rects.nCount == 0) {
        rects.nCount = 1;
        rects.rects[0] = Rect{{0, width}, {0, height}};
        whole = true;
    }
    const Turn turn = TurnOfRotation(rotation);
    const Size picture = TurnSize(turn, Size{width, height});
    band.nPictureWidth = picture.width;
    band.nPictureHeight = picture.height;
    band.bWhole = whole;
    band.nTurn = turn;
    // Stored apart from the turn so that TakePicture can combine it with the user rotation in
    // force at that moment.
    band.nFrameRotation = NormaliseRotation(m_lastHeader.nRotation);
    band.nParts = rects.nCount;
    const RawFrame frame{m_decoder.Reconstruction(), width, height, info.header.bFlip != 0,
                         info.header.dwPixelFormat != kPixelFormat555};
    for (std::size_t i = 0; i < rects.nCount; ++i) {
        BandPart& part = band.parts[i];
        const Rect& rect = rects.rects[i];
        // Memory row 0 is the bottom row.
        part.area = TurnRect(turn, Rect{rect.x, rect.y.Flipped(height)}, Size{width, height});
        part.rect = rect;
        if (!EnsureImage(&part.image, part.area.Width(), part.area.Height()) ||
            !ConvertTurned(frame, rect, turn, &part.image)) {
            // A half-built band is discarded rather than published, since some of its parts would
            // show old pixels.
            m_build.reset();
            return false;
        }
    }
    return true;
}

void CFrameIntake::PublishBand() {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        // The slot is empty or holds memory the UI gave back meanwhile (let
        // go); m_build is left empty.
        m_slot = std::move(m_build);
        // Set in the same locked section as the move, so the UI thread cannot mistake a new band
        // for returned memory or the reverse.
        m_bSlotNew = true;
        notify = !m_bPictureNotified.exchange(true);
    }
    // Called after the mailbox lock is released, so the callback does not hold up a take. The
    // decode lock is still held by the service thread, which is why the callback must not call
    // back into the decoding functions.
    if (notify && m_callbacks.pfnPictureReady != nullptr) {
        m_callbacks.pfnPictureReady(m_callbacks.pUser);
    }
}

void CFrameIntake::RequestAutoSize() {
    // The exchange lets one request through; further frames stay silent until AutoSizeHandled
    // clears the flag.
    if (!m_bAutoSizePosted.exchange(true) && m_callbacks.pfnAutoSize != nullptr) {
        m_callbacks.pfnAutoSize(m_callbacks.pUser);
    }
}

// Copies the size under the mailbox lock so that GetReceivedImageInfo does not have to wait for a
// decode.
void CFrameIntake::PublishReceivedInfo() {
    ReceivedImageInfo info;
    info.bValid = m_bReceived;
    info.nWidth = info.bValid ? m_nRememberedWidth : 0;
    info.nHeight = info.bValid ? m_nRememberedHeight : 0;
    std::lock_guard<std::mutex> lock(m_mailboxLock);
    m_info = info;
}

void CFrameIntake::FreeFrameBuffers() {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    m_decoder.ReleaseBuffers();
    OnFrameBuffersRemade();
}

void CFrameIntake::DiscardReceivedImage() {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    m_bReceived = false;
    // Remade by the next frame even if it has the same size.
    m_nRememberedWidth = 0;
    m_nRememberedHeight = 0;
    m_bConverted = false;
    std::lock_guard<std::mutex> mailbox(m_mailboxLock);
    m_info = ReceivedImageInfo{};
    // The band in the slot loses its new mark but keeps its memory. BuildBand will reuse it
    // without joining its old rectangles.
    m_bSlotNew = false;
}

// Works in three stages: take the band under the lock, merge it without the lock, then return its
// memory under the lock again. The display image belongs to the UI thread, so merging needs no
// protection.
bool CFrameIntake::TakePicture() {
    // What the view shows now, to tell whether the picture keeps its shape.
    const bool hadPicture = m_display.image.IsValid();
    const std::int32_t oldWidth = m_display.image.GetWidth();
    const std::int32_t oldHeight = m_display.image.GetHeight();
    const Turn oldTurn = m_display.nTurn;
    std::unique_ptr<Band> band;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        if (m_bSlotNew) {
            band = std::move(m_slot);
            m_bSlotNew = false;
            taken = true;
        }
        // Cleared in the same locked section as the take. If it were cleared after unlocking, a
        // band published in between would find the flag still set, send no notice and be left
        // waiting.
        m_bPictureNotified.store(false);
    }
    if (!taken || !band) {
        return false;
    }
    bool whole = false;
    const bool applied = ApplyBand(band.get(), &m_display, &whole);
    ChangedAreas areas;
    areas.nCount = band->nParts;
    for (std::size_t i = 0; i < band->nParts; ++i) {
        areas.rects[i] = band->parts[i].area;
    }
    {
        // The band's memory goes back for the next one, unless a newer band
        // is already waiting.
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        // After a whole band the returned memory is the former display image, swapped in by
        // ApplyBand. If the slot is occupied, the band is simply freed when this function ends.
        if (!m_bSlotNew && !m_slot) {
            m_slot = std::move(band);
        }
    }
    const std::int32_t width = m_display.image.GetWidth();
    const std::int32_t height = m_display.image.GetHeight();
    const bool sameShape =
        hadPicture && oldWidth == width && oldHeight == height && oldTurn == m_display.nTurn;
    const std::int32_t rotation =
        DisplayRotationOf(m_nUserRotation.load(), m_display.nFrameRotation);
    // The separate areas are meaningful only if the band was merged piecewise into a picture of
    // the same size and turn; otherwise the view must repaint everything.
    bool all = !applied || whole || !sameShape;
    if (m_display.image.IsValid() && TurnOfRotation(rotation) != m_display.nTurn) {
        // Built before the latest rotate command.
        TurnPicture(&m_display, TurnOfRotation(rotation));
        all = true;
    }
    // Replaces the value BuildBand stored, which may date from before the latest rotate command.
    m_nDisplayRotation.store(rotation);
    if (all) {
        areas.nCount = 1;
        areas.rects[0] = Rect{{0, m_display.image.GetWidth()}, {0, m_display.image.GetHeight()}};
    }
    m_changedAreas = areas;
    return true;
}

// Tests the band's fit before copying any part, so a mismatch cannot leave some rectangles new and
// others old.
bool CFrameIntake::ApplyBand(Band* band, Picture* picture, bool* whole) {
    *whole = band->bWhole;
    if (band->nParts == 0) {
        return false;
    }
    if (band->bWhole) {
        // Exchanges the images without copying pixels, and leaves the old display image in the
        // band for reuse.
        std::swap(picture->image, band->parts[0].image);
        picture->nTurn = band->nTurn;
        picture->nFrameRotation = band->nFrameRotation;
        return true;
    }
    // Partial rectangles need an existing picture to be laid into.
    if (!picture->image.IsValid()) {
        return false;
    }
    imagekit::Image& image = picture->image;
    if (picture->nTurn != band->nTurn) {
        // Turned by a rotate command after the band was built: turned back
        // first (the caller turns it on to the current rotation).
        if (!TurnPicture(picture, band->nTurn)) {
            return false;
        }
        *whole = true;
    }
    if (image.GetWidth() != band->nPictureWidth || image.GetHeight() != band->nPictureHeight) {
        return false;
    }
    for (std::size_t i = 0; i < band->nParts; ++i) {
        const BandPart& part = band->parts[i];
        const Rect& a = part.area;
        // The copy below has no bounds checks of its own; these conditions keep it inside both
        // images.
        if (!part.image.IsValid() || part.image.GetWidth() != a.Width() ||
            part.image.GetHeight() != a.Height() || a.x.first < 0 || a.y.first < 0 ||
            a.x.end > image.GetWidth() || a.y.end > image.GetHeight()) {
            return false;
        }
    }
    const std::size_t stride = image.GetEffWidth();
    for (std::size_t i = 0; i < band->nParts; ++i) {
        const BandPart& part = band->parts[i];
        const Rect& a = part.area;
        // Part memory row j is display row a.y.end - 1 - j from the top.
        const std::size_t partStride = part.image.GetEffWidth();
        // Image memory starts with the bottom row. In a picture 100 high, an area of display rows
        // 10 to 30 starts at memory row 100 - 30 = 70, which is display row 29, and the copy works
        // upwards from there.
        std::uint8_t* to = image.GetBits() +
                           static_cast<std::size_t>(image.GetHeight() - a.y.end) * stride +
                           static_cast<std::size_t>(a.x.first) * 3;
        const std::uint8_t* from = part.image.GetBits();
        const std::size_t bytes = static_cast<std::size_t>(a.Width()) * 3;
        for (std::int32_t j = 0; j < a.Height(); ++j) {
            // Copies just the pixel bytes of the row. The two images have different strides, so
            // one block copy would not line up.
            std::memcpy(to + j * stride, from + j * partStride, bytes);
        }
    }
    picture->nFrameRotation = band->nFrameRotation;
    return true;
}

// Works on copies throughout: the display image stays as it is and the waiting band keeps its new
// mark, so a later TakePicture still applies it.
bool CFrameIntake::CopyDisplayImage(imagekit::Image* out) const {
    Band waiting;
    bool hasWaiting = false;
    {
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        if (m_bSlotNew && m_slot) {
            // A copy of the pixels is needed because the service thread may take the band back as
            // soon as the lock is released.
            waiting = *m_slot;
            hasWaiting = waiting.nParts > 0;
        }
    }
    Picture copy;
    copy.nTurn = m_display.nTurn;
    copy.nFrameRotation = m_display.nFrameRotation;
    // An invalid display image is not a failure yet, since a whole band in the mailbox can supply
    // the picture by itself.
    if (m_display.image.IsValid() && !copy.image.Copy(m_display.image)) {
        out->Destroy();
        return false;
    }
    bool whole = false;
    if (hasWaiting) {
        ApplyBand(&waiting, &copy, &whole);
    }
    if (!copy.image.IsValid()) {
        out->Destroy();
        return false;
    }
    const std::int32_t rotation = DisplayRotationOf(m_nUserRotation.load(), copy.nFrameRotation);
    if (TurnOfRotation(rotation) != copy.nTurn) {
        TurnPicture(&copy, TurnOfRotation(rotation));
    }
    *out = std::move(copy.image);
    return true;
}

void CFrameIntake::RotateCW() {
    // The user rotation is stored before the image is turned, so frames built from now on use it.
    // A band built earlier is corrected in TakePicture. At 270 the step gives 360, stored as 0.
    m_nUserRotation.store(NormaliseRotation(m_nUserRotation.load() + 90));
    UpdateDisplayImage(m_nDisplayRotation.load() + 90);
}

void CFrameIntake::RotateCCW() {
    // At 0 the step gives -90, stored as 270.
    m_nUserRotation.store(NormaliseRotation(m_nUserRotation.load() - 90));
    UpdateDisplayImage(m_nDisplayRotation.load() - 90);
}

void CFrameIntake::UpdateDisplayImage(std::int32_t rotation) {
    rotation = NormaliseRotation(rotation);
    m_nDisplayRotation.store(rotation);
    if (m_display.image.IsValid()) {
        // The display image is the received image turned by m_display.nTurn,
        // so turning it by the difference gives the received image turned by
        // rotation, without reading the service thread's image.
        TurnPicture(&m_display, TurnOfRotation(rotation));
    }
}

// Turns by the difference between the present and the wanted turn. A picture at 90 that should be
// at 270 is turned by 180.
bool CFrameIntake::TurnPicture(Picture* picture, Turn turn) {
    // The picture is turned by picture->nTurn already.
    const Turn delta = Compose(Invert(picture->nTurn), turn);
    if (delta == Turn::k0) {
        return true;
    }
    const imagekit::Image& source = picture->image;
    const Size size = TurnSize(delta, Size{source.GetWidth(), source.GetHeight()});
    // Built in a separate image and moved in at the end, so a failure leaves the picture and its
    // recorded turn in agreement.
    imagekit::Image turned;
    if (turned.Create(size.width, size.height, kImageBpp) == nullptr ||
        !TurnRows(source, delta, 0, source.GetHeight(), &turned)) {
        return false;
    }
    picture->image = std::move(turned);
    picture->nTurn = turn;
    return true;
}

ReceivedImageInfo CFrameIntake::GetReceivedImageInfo() const {
    std::lock_guard<std::mutex> lock(m_mailboxLock);
    return m_info;
}

// Reads m_display without a lock, which is valid on the UI thread alone.
InputGeometry CFrameIntake::GetInputGeometry() const {
    InputGeometry geometry;
    geometry.nRotation = m_nUserRotation.load();
    geometry.nWidth = m_display.image.GetWidth();
    geometry.nHeight = m_display.image.GetHeight();
    return geometry;
}

// Shares the decode lock with the service thread, so the call can block for the length of a
// decode.
std::int32_t CFrameIntake::GetFrameSize() const {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    return m_decoder.FrameSize();
}

std::int32_t CFrameIntake::GetBufferCapacity() const {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    return m_decoder.Capacity();
}

void CFrameIntake::GetRememberedSize(std::int32_t* width, std::int32_t* height) const {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    *width = m_nRememberedWidth;
    *height = m_nRememberedHeight;
}

ScreenFrameHeader CFrameIntake::GetLastHeader() const {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    return m_lastHeader;
}
