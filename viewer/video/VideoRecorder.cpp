/*
 * Records raw frames to a video on a thread of its own, so that the thread offering them does not
 * wait for the encoder. OfferFrame copies a frame into a slot and queues it; Run takes slots in
 * order, and EncodeSlot turns, converts and writes them before the slot goes back to the free
 * list. m_lock guards the queue, the free list, the count of slots being filled and the stop flag.
 * Stop closes the entrance, lets Run finish the queue, joins it and then reads the results.
 */
#include "viewer/video/VideoRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int kMaxQueueFrames = 8;
constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The top row of a bottom-up 24-bit image and the stride that walks down.
const std::uint8_t* TopRow(const imagekit::Image& image) {
    return image.GetBits() +
           static_cast<std::ptrdiff_t>(image.GetEffWidth()) * (image.GetHeight() - 1);
}

}  // namespace

CVideoRecorder::CVideoRecorder() = default;

CVideoRecorder::~CVideoRecorder() {
    Stop();
}

VideoError CVideoRecorder::Start(const std::string& path, const VideoRecorderOptions& options) {
    Stop();
    m_options = options;
    // Held between 1 and 8: a request for 0 becomes 1, since with no room every frame would be
    // dropped.
    m_options.nQueueFrames = std::clamp(options.nQueueFrames, 1, kMaxQueueFrames);
    const VideoError created = m_writer.Create(path, m_options.writer);
    if (created != VideoError::kNone) {
        return created;
    }
    m_error = VideoError::kNone;
    // -1 means that no frame has been encoded yet; Stop then reports a duration of 0.
    m_nFirstArrivalNs = -1;
    m_nLastArrivalNs = -1;
    m_nVideoWidth = 0;
    m_nVideoHeight = 0;
    m_summary = VideoRecordSummary{};
    m_summary.strPath = path;
    m_nWritten.store(0);
    m_nDropped.store(0);
    m_nQueued.store(0);
    m_bEnded.store(false);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStopping = false;
        m_queue.clear();
        m_nFilling = 0;
    }
    m_nStartNs.store(SteadyNs());
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        m_writer.Close();
        std::remove(path.c_str());
        return VideoError::kNoMemory;
    }
    m_bRecording.store(true);
    // Set last, so frames are accepted once the thread that empties the queue exists.
    m_bAccepting.store(true);
    return VideoError::kNone;
}

// Without a running recording it returns the previous summary. It also has to be called after a
// recording that ended by itself, because m_bRecording stays set and the thread stays joinable
// until then.
VideoRecordSummary CVideoRecorder::Stop() {
    if (!m_bRecording.load()) {
        return m_summary;
    }
    m_bAccepting.store(false);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock so that Run cannot miss it between testing its condition and going to
        // sleep.
        m_bStopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // After the join no other thread uses the writer or m_error. If Run has already closed the
    // file, this returns the stored error again.
    const VideoError closed = m_writer.Close();
    if (m_error == VideoError::kNone) {
        m_error = closed;
    }
    m_summary.error = m_error;
    m_summary.nFramesWritten = m_nWritten.load();
    m_summary.nFramesDropped = m_nDropped.load();
    // Measured from the first to the last written frame's arrival: 5.0 s and 7.5 s give 2500, and
    // a single frame gives 0.
    m_summary.nDurationMs =
        m_nFirstArrivalNs < 0 ? 0 : (m_nLastArrivalNs - m_nFirstArrivalNs) / kNsPerMs;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.clear();
        m_free.clear();
    }
    m_picture.Destroy();
    m_canvas.Destroy();
    m_bRecording.store(false);
    return m_summary;
}

std::int64_t CVideoRecorder::ElapsedMs() const {
    return m_bRecording.load() ? (SteadyNs() - m_nStartNs.load()) / kNsPerMs : 0;
}

// The tap carries a plain pointer to this recorder, which must therefore outlive its use.
FrameTap CVideoRecorder::Tap() {
    FrameTap tap;
    tap.pUser = this;
    tap.pfnFrame = [](void* user, const RawFrame& frame, std::int32_t rotation,
                      std::int64_t arrivalNs) {
        static_cast<CVideoRecorder*>(user)->OfferFrame(frame, rotation, arrivalNs);
    };
    return tap;
}

// Takes the lock twice, to claim a place and to queue the slot, and copies the pixels in between,
// so that the encoder thread is not held up by the copy.
void CVideoRecorder::OfferFrame(const RawFrame& frame, std::int32_t rotation,
                                std::int64_t arrivalNs) {
    if (!m_bAccepting.load() || frame.pPixels == nullptr || frame.nWidth <= 0 ||
        frame.nHeight <= 0) {
        return;
    }
    std::unique_ptr<Slot> slot;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Slots still being filled count as queued: with a limit of 3, two queued and one being
        // filled, the next frame is dropped. The slot being encoded has left the queue and does
        // not count.
        if (m_bStopping ||
            static_cast<int>(m_queue.size()) + m_nFilling >= m_options.nQueueFrames) {
            m_nDropped.fetch_add(1);
            return;
        }
        if (!m_free.empty()) {
            slot = std::move(m_free.back());
            m_free.pop_back();
        }
        ++m_nFilling;
    }
    // Two bytes per pixel with no row padding: 640 by 480 takes 614400 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(frame.nWidth) * static_cast<std::size_t>(frame.nHeight) * 2;
    bool filled = false;
    try {
        if (!slot) {
            slot = std::make_unique<Slot>();
        }
        slot->pixels.resize(bytes);
        filled = true;
    } catch (...) {
        filled = false;
    }
    if (filled) {
        std::memcpy(slot->pixels.data(), frame.pPixels, bytes);
        slot->nWidth = frame.nWidth;
        slot->nHeight = frame.nHeight;
        slot->bFlip = frame.bFlip;
        slot->b565 = frame.b565;
        slot->nRotation = rotation;
        slot->nArrivalNs = arrivalNs;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Done under the same lock as the push, so Run cannot see a filling count of 0 while the
        // frame is not yet queued.
        --m_nFilling;
        if (filled) {
            m_queue.push_back(std::move(slot));
            m_nQueued.fetch_add(1);
        } else {
            m_nDropped.fetch_add(1);
        }
    }
    // Also needed when the frame was lost: Run may be waiting for the last filling slot before it
    // can end.
    m_wake.notify_one();
}

void CVideoRecorder::Run() {
    for (;;) {
        std::unique_ptr<Slot> slot;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Stop waits for the slots being filled, then encodes what is queued.
            m_wake.wait(lock,
                        [this] { return !m_queue.empty() || (m_bStopping && m_nFilling == 0); });
            if (m_queue.empty()) {
                return;
            }
            slot = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Called on the recording thread with the lock released, so a slow hook does not block
        // OfferFrame.
        if (m_options.pfnBeforeEncode != nullptr) {
            m_options.pfnBeforeEncode(m_options.pHookUser);
        }
        const bool ok = EncodeSlot(*slot);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_free.push_back(std::move(slot));
        }
        if (!ok) {
            // The file failed: it is closed with what it holds, and the
            // frames that still come are let go.
            m_bAccepting.store(false);
            m_writer.Close();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_nDropped.fetch_add(m_queue.size());
                m_queue.clear();
            }
            m_bEnded.store(true);
            return;
        }
    }
}

bool CVideoRecorder::EncodeSlot(const Slot& slot) {
    const Turn turn = TurnOfRotation(slot.nRotation);
    const Size size = TurnSize(turn, Size{slot.nWidth, slot.nHeight});
    if (!m_picture.IsValid() || m_picture.GetWidth() != size.width ||
        m_picture.GetHeight() != size.height) {
        if (m_picture.Create(size.width, size.height, 24) == nullptr) {
            m_error = VideoError::kNoMemory;
            return false;
        }
    }
    const RawFrame frame{slot.pixels.data(), slot.nWidth, slot.nHeight, slot.bFlip, slot.b565};
    if (!ConvertTurned(frame, Rect{{0, slot.nWidth}, {0, slot.nHeight}}, turn, &m_picture)) {
        m_error = VideoError::kEncodeFailed;
        return false;
    }
    // The first frame converted fixes the video's size and the zero of its time.
    if (m_nVideoWidth == 0) {
        m_nVideoWidth = size.width;
        m_nVideoHeight = size.height;
        m_nFirstArrivalNs = slot.nArrivalNs;
    }
    const imagekit::Image* picture = &m_picture;
    // A frame of another size, such as 480 by 640 in a video of 640 by 480, is scaled onto the
    // canvas because the writer refuses a second size.
    if (size.width != m_nVideoWidth || size.height != m_nVideoHeight) {
        if (!FitToVideo(m_picture)) {
            m_error = VideoError::kNoMemory;
            return false;
        }
        picture = &m_canvas;
    }
    const std::int64_t timeMs = (slot.nArrivalNs - m_nFirstArrivalNs) / kNsPerMs;
    const std::uint64_t before = m_writer.FramesWritten();
    const VideoError written = m_writer.Write(*picture, timeMs);
    // The writer's count decides, not the returned error: a picture can be taken and kDiskFull
    // reported in the same call.
    if (m_writer.FramesWritten() != before) {
        m_nLastArrivalNs = slot.nArrivalNs;
        m_nWritten.store(m_writer.FramesWritten());
    }
    if (written != VideoError::kNone) {
        m_error = written;
        return false;
    }
    return true;
}

bool CVideoRecorder::FitToVideo(const imagekit::Image& picture) {
    if (!m_canvas.IsValid() && m_canvas.Create(m_nVideoWidth, m_nVideoHeight, 24) == nullptr) {
        return false;
    }
    // Blackens the borders and removes what the previous picture left on the reused canvas.
    std::memset(m_canvas.GetBits(), 0, m_canvas.GetEffWidth() * m_nVideoHeight);
    // The largest size of the picture's shape inside the video, centred.
    const std::int64_t w = picture.GetWidth();
    const std::int64_t h = picture.GetHeight();
    std::int32_t fitWidth = m_nVideoWidth;
    // Tries the full width first. A 480 by 640 picture in a 640 by 480 video would be 853 high,
    // too much, so the height becomes 480 and the width 480 * 480 / 640 = 360, with 140 columns
    // free on the left.
    auto fitHeight = static_cast<std::int32_t>(h * m_nVideoWidth / w);
    if (fitHeight > m_nVideoHeight) {
        fitHeight = m_nVideoHeight;
        fitWidth = static_cast<std::int32_t>(w * m_nVideoHeight / h);
    }
    // A very narrow picture can round to 0, which the scaler would refuse: 4 by 3000 in that video
    // gives a width of 4 * 480 / 3000 = 0.
    fitWidth = std::max(fitWidth, 1);
    fitHeight = std::max(fitHeight, 1);
    SwsContext* sws =
        sws_getContext(static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_BGR24, fitWidth,
                       fitHeight, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        return false;
    }
    const auto sourceStride = static_cast<int>(picture.GetEffWidth());
    const auto targetStride = static_cast<int>(m_canvas.GetEffWidth());
    const std::int32_t left = (m_nVideoWidth - fitWidth) / 2;
    const std::int32_t top = (m_nVideoHeight - fitHeight) / 2;
    const std::uint8_t* source[1] = {TopRow(picture)};
    const int sourceStrides[1] = {-sourceStride};
    // Starts at the canvas's top row, goes down by subtracting strides, as rows run bottom up, and
    // right by 3 bytes per pixel: 140 columns are 420 bytes.
    std::uint8_t* target[1] = {const_cast<std::uint8_t*>(TopRow(m_canvas)) -
                               static_cast<std::ptrdiff_t>(targetStride) * top + left * 3};
    const int targetStrides[1] = {-targetStride};
    sws_scale(sws, source, sourceStrides, 0, static_cast<int>(h), target, targetStrides);
    sws_freeContext(sws);
    return true;
}
