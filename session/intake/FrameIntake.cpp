/*
 * Decodes screen messages, converts the changed rows to 24-bit pixels, turns them to the display
 * rotation and passes finished pictures to the UI thread. DisplayFrame drives this under
 * m_decodeLock: check, decode, make the received image, convert, build, publish. A conversion gets
 * a content serial and a row band, and a picture remembers the serial it was built from, so that
 * building and repainting can be limited to the rows changed in between. The pictures m_build,
 * m_slot and m_display change places by swaps under m_mailboxLock, which is taken after
 * m_decodeLock when both are needed.
 */
#include "session/intake/FrameIntake.h"

#include <algorithm>
#include <utility>

#include "session/PixelConversion.h"

namespace {

constexpr std::int32_t kImageBpp = 24;

// The display rotation for a frame: the user rotation (0..359) plus the
// frame's own rotation, which comes from outside and is brought into 0..359
// before it is added.
std::int32_t DisplayRotationOf(std::int32_t userRotation, std::int32_t frameRotation) {
    // With both parts in 0..359 the sum is at most 718, so it cannot overflow: user 270 plus frame
    // 180 is 450, which becomes 90.
    return NormaliseRotation(userRotation + NormaliseRotation(frameRotation));
}

// Where received-image memory rows [first, first + count) lie in a display
// image of width x height turned by turn, as a top-down rectangle (see the
// table of ImageTurn.h; memory row 0 is the bottom row).
PictureArea ChangedArea(int turn, std::int32_t width, std::int32_t height, std::int32_t first,
                        std::int32_t count) {
    // Width and height are those of the turned image. For turn 270, width 200, first 10 and count
    // 5, the changed rows become the columns from 200 - 10 - 5 = 185 to 189.
    switch (turn) {
        case 90:
            return PictureArea{first, 0, count, height};
        case 180:
            return PictureArea{0, first, width, count};
        case 270:
            return PictureArea{width - first - count, 0, count, height};
        default:
            return PictureArea{0, height - first - count, width, count};
    }
}

unsigned PointerTraceValue(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

CFrameIntake::CFrameIntake(const FrameIntakeCallbacks& callbacks, const TraceSink& trace)
    : m_callbacks(callbacks), m_trace(trace) {}

CFrameIntake::~CFrameIntake() = default;

FrameDecodeResult CFrameIntake::CheckMessage(const void* body, std::size_t length,
                                             ScreenMessageInfo* info) {
    // Beyond the codec's own limits the received image must be one the image
    // kit can make.
    FrameDecodeResult result = CheckScreenMessage(body, length, info);
    if (result == FrameDecodeResult::kOk && (info->header.nWidth > imagekit::kMaxImageSide ||
                                             info->header.nHeight > imagekit::kMaxImageSide)) {
        result = FrameDecodeResult::kFrameTooLarge;
    }
    return result;
}

// Uses the same check as DisplayFrame but decodes nothing and touches no frame state, so it takes
// no lock.
bool CFrameIntake::IsScreenMessage(const void* body, std::size_t length) {
    ScreenMessageInfo info;
    return CheckMessage(body, length, &info) == FrameDecodeResult::kOk;
}

FrameDecodeResult CFrameIntake::DisplayFrame(const void* body, std::int32_t length) {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    TraceLine(m_trace, "CMainFrame::DisplayFrame %d\n", length);
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;

    // The header is checked in full before anything is touched.
    ScreenMessageInfo info;
    // A negative length was turned into size 0 above, so the check sees an empty body instead of a
    // huge unsigned size.
    FrameDecodeResult result = CheckMessage(body, size, &info);
    ChangedRows rows;
    const std::int32_t sizeBefore = m_decoder.FrameSize();
    if (result == FrameDecodeResult::kOk) {
        // Restores into fresh buffers when S changes, so a rejection keeps
        // the previous buffers and their content.
        result = m_decoder.Decode(body, size, &info, &rows);
    }
    // An unchanged frame is an accepted one: it goes on to update the header and the received
    // image's size, and leaves only before the conversion.
    if (result != FrameDecodeResult::kOk && result != FrameDecodeResult::kUnchanged) {
        DropMessage(result);
        return result;
    }
    // Must come before EnsureReceivedImage: it clears the remembered size, which forces a new
    // received image for the new buffers.
    if (m_decoder.FrameSize() != sizeBefore) {
        OnFrameBuffersRemade();
    }
    // Set only for accepted messages, and before the steps below, because EnsureReceivedImage and
    // BuildDisplayImage read the size and rotation from it.
    m_lastHeader = info.header;
    EnsureReceivedImage();
    RequestAutoSize();

    if (result == FrameDecodeResult::kUnchanged) {
        TraceLine(m_trace, "No need to display");
        m_nMessages.fetch_add(1);
        return result;
    }
    if (!m_received.IsValid()) {
        // The rows this frame changed are not converted, so the next conversion has to cover the
        // whole image and not just its own difference.
        m_bConverted = false;
        TraceLine(m_trace, "invalid image\n");
        m_nMessages.fetch_add(1);
        return result;
    }
    const bool is565 = info.header.dwPixelFormat != kPixelFormat555;
    TraceLine(m_trace, "bIs565Format %d ScreenWidth :%d Height:%d\n", is565 ? 1 : 0,
              info.header.nWidth, info.header.nHeight);
    // The order matters: the conversion assigns the new content serial, the build stamps the
    // picture with it, and publishing compares that stamp with the serial the UI last took.
    ConvertChangedRows(info, rows);
    BuildDisplayImage(DisplayRotationOf(m_nUserRotation.load(), info.header.nRotation));
    PublishPicture();
    m_nMessages.fetch_add(1);
    return result;
}

void CFrameIntake::DropMessage(FrameDecodeResult result) {
    TraceLine(m_trace, "DisplayFrame dropped: %s\n", FrameDecodeResultName(result));
    m_nMessages.fetch_add(1);
}

void CFrameIntake::NoteDropped(const char* why) {
    TraceLine(m_trace, "DisplayFrame dropped: %s\n", why);
    m_nMessages.fetch_add(1);
}

// Also run by FreeFrameBuffers. A remembered size of 0 x 0 matches no accepted frame, so the next
// one makes the received image again.
void CFrameIntake::OnFrameBuffersRemade() {
    m_nRememberedWidth = 0;
    m_nRememberedHeight = 0;
    m_nDisplayRotation.store(0);
    m_bConverted = false;
    TraceLine(m_trace, "Free all memory\n");
}

bool CFrameIntake::EnsureReceivedImage() {
    const std::int32_t width = m_lastHeader.nWidth;
    const std::int32_t height = m_lastHeader.nHeight;
    // The size is compared, not the buffer size, because a width-height exchange keeps the byte
    // count but still needs a new image.
    if (width == m_nRememberedWidth && height == m_nRememberedHeight) {
        TraceLine(m_trace, "No need to Create CxImage : w%d h:%d %d %d\n", m_nRememberedWidth,
                  m_nRememberedHeight, width, height);
        return true;
    }
    // Remembered before Create is tried, so a failed creation is not repeated for each frame of
    // the same size. The return value is true either way; callers learn of a failure through
    // m_received.IsValid().
    m_nRememberedWidth = width;
    m_nRememberedHeight = height;
    if (m_received.IsValid()) {
        m_received.Destroy();
    }
    const std::uint8_t* bits = m_received.Create(width, height, kImageBpp);
    TraceLine(m_trace, "Create CxImage : w%d h:%d ptr:%X\n", width, height,
              PointerTraceValue(bits));
    InvalidateContent();
    PublishReceivedInfo();
    return true;
}

void CFrameIntake::ConvertChangedRows(const ScreenMessageInfo& info, const ChangedRows& rows) {
    const std::int32_t width = info.header.nWidth;
    const std::int32_t height = info.header.nHeight;
    const bool flip = info.header.bFlip != 0;
    const bool is565 = info.header.dwPixelFormat != kPixelFormat555;
    // The image holds earlier frames' pixels; only the rows the difference
    // touched need converting, unless the image is new or the arrangement or
    // row order changed.
    const bool all = !m_bConverted || flip != m_bConvertedFlip || is565 != m_bConverted565;
    const std::int32_t first = all ? 0 : rows.nFirst;
    const std::int32_t count = all ? height : rows.nCount;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(m_received.GetEffWidth());
    // Raw pixels take two bytes and raw rows have no padding, so row first starts at first * width
    // * 2.
    const std::uint8_t* source =
        m_decoder.Reconstruction() + static_cast<std::ptrdiff_t>(first) * width * 2;
    std::uint8_t* bits = m_received.GetBits();
    RowBand band;
    if (!flip) {
        // Writes upwards in memory from the image row of raw row first. With height 100, first 10
        // and count 5, raw rows 10 to 14 land in image rows 89 down to 85, so the band starts at
        // 100 - 10 - 5 = 85.
        ConvertRows(is565, source, width, count, bits + first * stride, stride);
        band = RowBand{first, count};
    } else {
        // Upside down: raw row r is image row height - 1 - r.
        ConvertRows(is565, source, width, count, bits + (height - 1 - first) * stride, -stride);
        band = RowBand{height - first - count, count};
    }
    m_bConverted = true;
    m_bConvertedFlip = flip;
    m_bConverted565 = is565;
    ++m_nSerial;
    // The ring keeps the bands of the last kBandHistory serials; each new one overwrites the band
    // from eight serials earlier.
    m_bands[m_nSerial % kBandHistory] = band;
}

void CFrameIntake::BuildDisplayImage(std::int32_t rotation) {
    m_nDisplayRotation.store(rotation);
    {
        // The picture to build into is the one in the slot (given back by
        // the UI, or not taken yet and now brought up to date), so that two
        // pictures serve: the UI's and this one.
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        std::swap(m_build, m_slot);
        // While the build runs, TakePicture must find nothing new, since the slot now holds the
        // former m_build and not a finished picture.
        m_bSlotNew = false;
    }
    const int turn = EffectiveTurn(rotation);
    std::int32_t width = 0;
    std::int32_t height = 0;
    TurnedSize(turn, m_received.GetWidth(), m_received.GetHeight(), &width, &height);

    Picture& picture = m_build;
    const bool sameShape = picture.image.IsValid() && picture.image.GetBpp() == kImageBpp &&
                           picture.image.GetWidth() == width && picture.image.GetHeight() == height;
    // Old pixels can be reused only if shape and turn agree and the picture's serial lies within
    // the band history of the present content. A serial below m_nSerialBase belongs to content
    // that has since been replaced.
    const bool incremental = sameShape && picture.nTurn == turn &&
                             picture.nSerial >= m_nSerialBase && picture.nSerial <= m_nSerial &&
                             m_nSerial - picture.nSerial <= kBandHistory;
    std::int32_t first = 0;
    std::int32_t count = 0;
    if (incremental && ChangedSince(picture.nSerial, m_nSerial, &first, &count)) {
        if (count > 0) {
            TurnRows(m_received, turn, first, count, &picture.image);
        }
    } else {
        // An image of the right shape is painted over in full without being allocated again.
        if (!sameShape && picture.image.Create(width, height, kImageBpp) == nullptr) {
            // The display image stays invalid; the view is still handed it.
            picture.nSerial = 0;
            picture.nTurn = turn;
            picture.nFrameRotation = NormaliseRotation(m_lastHeader.nRotation);
            return;
        }
        TurnRows(m_received, turn, 0, m_received.GetHeight(), &picture.image);
    }
    picture.nSerial = m_nSerial;
    picture.nTurn = turn;
    picture.nFrameRotation = NormaliseRotation(m_lastHeader.nRotation);
}

bool CFrameIntake::ChangedSince(std::uint64_t from, std::uint64_t to, std::int32_t* first,
                                std::int32_t* count) const {
    // Testing from > to first keeps the unsigned subtraction from wrapping. A distance of exactly
    // 8 still works, because the serials from + 1 to to then fill the ring once.
    if (from < m_nSerialBase || from > to || to - from > kBandHistory) {
        return false;
    }
    std::int32_t low = m_received.GetHeight();
    std::int32_t high = 0;
    // Merges the bands into one span that may include unchanged rows: bands 10..14 and 40..41 give
    // first 10 and count 32. When from equals to, the loop does not run and the result is an empty
    // span.
    for (std::uint64_t s = from + 1; s <= to; ++s) {
        const RowBand& band = m_bands[s % kBandHistory];
        low = std::min(low, band.nFirst);
        high = std::max(high, band.nFirst + band.nCount);
    }
    *first = high > low ? low : 0;
    *count = high > low ? high - low : 0;
    return true;
}

void CFrameIntake::PublishPicture() {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        // The changed rows are counted from the picture the UI last took, not from the last one
        // built, because pictures in between may have been replaced untaken.
        m_build.bChangedAll =
            m_nTakenSerial == 0 || !ChangedSince(m_nTakenSerial, m_build.nSerial,
                                                 &m_build.nChangedFirst, &m_build.nChangedCount);
        // The slot is empty while a picture is built (BuildDisplayImage took
        // it); m_build is left empty.
        std::swap(m_build, m_slot);
        m_bSlotNew = true;
        // Set under the lock that TakePicture holds when it clears the flag, so a picture is
        // either seen by that call or announced anew. The callback itself runs after the lock is
        // released.
        notify = !m_bPictureNotified.exchange(true);
    }
    if (notify && m_callbacks.pfnPictureReady != nullptr) {
        m_callbacks.pfnPictureReady(m_callbacks.pUser);
    }
}

void CFrameIntake::RequestAutoSize() {
    // The exchange lets one request through until AutoSizeHandled clears the flag, however many
    // frames arrive meanwhile.
    if (!m_bAutoSizePosted.exchange(true) && m_callbacks.pfnAutoSize != nullptr) {
        m_callbacks.pfnAutoSize(m_callbacks.pUser);
    }
}

// Raising the base to a fresh serial puts every earlier picture below it, so ChangedSince refuses
// them and the next build and repaint are complete.
void CFrameIntake::InvalidateContent() {
    m_bConverted = false;
    ++m_nSerial;
    m_nSerialBase = m_nSerial;
}

void CFrameIntake::PublishReceivedInfo() {
    ReceivedImageInfo info;
    info.bValid = m_received.IsValid();
    info.nWidth = info.bValid ? m_received.GetWidth() : 0;
    info.nHeight = info.bValid ? m_received.GetHeight() : 0;
    // A copy under the mailbox lock lets other threads read the size without waiting for a decode.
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
    m_received.Destroy();
    // Remade by the next frame even if it has the same size.
    m_nRememberedWidth = 0;
    m_nRememberedHeight = 0;
    InvalidateContent();
    std::lock_guard<std::mutex> mailbox(m_mailboxLock);
    m_info = ReceivedImageInfo{};
    // The withdrawn picture stays in the slot as a buffer for the next build, which repaints it
    // fully because its serial is now below the base.
    m_bSlotNew = false;
}

bool CFrameIntake::TakePicture() {
    // What the view shows now, to tell whether the new picture has its shape.
    const bool hadPicture = m_display.image.IsValid();
    const std::int32_t oldWidth = m_display.image.GetWidth();
    const std::int32_t oldHeight = m_display.image.GetHeight();
    const int oldTurn = m_display.nTurn;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        if (m_bSlotNew) {
            // The picture shown so far goes back to the slot, where the service thread reuses it
            // for its next build.
            std::swap(m_slot, m_display);
            m_bSlotNew = false;
            m_nTakenSerial = m_display.nSerial;
            taken = true;
        }
        // Cleared even when nothing was taken, for instance after a picture was withdrawn;
        // otherwise no later picture would be announced.
        m_bPictureNotified.store(false);
    }
    if (taken) {
        const std::int32_t width = m_display.image.GetWidth();
        const std::int32_t height = m_display.image.GetHeight();
        const bool sameShape =
            hadPicture && oldWidth == width && oldHeight == height && oldTurn == m_display.nTurn;
        const std::int32_t rotation =
            DisplayRotationOf(m_nUserRotation.load(), m_display.nFrameRotation);
        // The changed rows describe a difference from the old picture, so they are of use only if
        // the new one has the same size and turn.
        bool all = m_display.bChangedAll || !sameShape;
        if (m_display.image.IsValid() && EffectiveTurn(rotation) != m_display.nTurn) {
            // Built before the latest rotate command.
            TurnPicture(&m_display, rotation);
            all = true;
        }
        m_nDisplayRotation.store(rotation);
        m_changedArea =
            all ? PictureArea{0, 0, m_display.image.GetWidth(), m_display.image.GetHeight()}
                : ChangedArea(m_display.nTurn, width, height, m_display.nChangedFirst,
                              m_display.nChangedCount);
    }
    return taken;
}

bool CFrameIntake::CopyDisplayImage(imagekit::Image* out) const {
    Picture copy;
    {
        std::lock_guard<std::mutex> lock(m_mailboxLock);
        // The copy is made under the lock because the service thread may swap m_slot away at any
        // moment; turning the copy can wait until the lock is released.
        const Picture& newest = m_bSlotNew ? m_slot : m_display;
        if (!newest.image.IsValid() || !copy.image.Copy(newest.image)) {
            out->Destroy();
            return false;
        }
        copy.nTurn = newest.nTurn;
        copy.nFrameRotation = newest.nFrameRotation;
    }
    const std::int32_t rotation = DisplayRotationOf(m_nUserRotation.load(), copy.nFrameRotation);
    if (EffectiveTurn(rotation) != copy.nTurn) {
        TurnPicture(&copy, rotation);
    }
    *out = std::move(copy.image);
    return true;
}

void CFrameIntake::RotateCW() {
    // Normalising wraps a full circle: 270 + 90 = 360 is stored as 0.
    m_nUserRotation.store(NormaliseRotation(m_nUserRotation.load() + 90));
    UpdateDisplayImage(m_nDisplayRotation.load() + 90);
}

void CFrameIntake::RotateCCW() {
    // Going below zero wraps as well: 0 - 90 is stored as 270.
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
        TurnPicture(&m_display, rotation);
    }
}

bool CFrameIntake::TurnPicture(Picture* picture, std::int32_t rotation) {
    const int turn = EffectiveTurn(rotation);
    // Adding 360 keeps the remainder from being negative: going from turn 270 to turn 0 gives (0 -
    // 270 + 360) % 360 = 90, one more quarter turn clockwise.
    const int delta = (turn - picture->nTurn + 360) % 360;
    if (delta == 0) {
        return true;
    }
    const imagekit::Image& source = picture->image;
    std::int32_t width = 0;
    std::int32_t height = 0;
    TurnedSize(delta, source.GetWidth(), source.GetHeight(), &width, &height);
    // Built separately, so a failure leaves the picture as it was.
    imagekit::Image turned;
    if (turned.Create(width, height, kImageBpp) == nullptr ||
        !TurnRows(source, delta, 0, source.GetHeight(), &turned)) {
        return false;
    }
    picture->image = std::move(turned);
    // The serial stays, since the content is the same; with the new turn recorded, a later build
    // can still update this picture by changed rows.
    picture->nTurn = turn;
    return true;
}

ReceivedImageInfo CFrameIntake::GetReceivedImageInfo() const {
    std::lock_guard<std::mutex> lock(m_mailboxLock);
    return m_info;
}

// Reads m_display without a lock, so it belongs on the UI thread. The rotation is the user's
// alone, without the frame's own, while the size is that of the turned image.
InputGeometry CFrameIntake::GetInputGeometry() const {
    InputGeometry geometry;
    geometry.nRotation = m_nUserRotation.load();
    geometry.nWidth = m_display.image.GetWidth();
    geometry.nHeight = m_display.image.GetHeight();
    return geometry;
}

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
