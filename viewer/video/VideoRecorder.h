// A video recording of the frames the viewer receives: every frame that
// changes the picture, at the device's resolution and rotation (the frame's
// own rotation; the viewer's rotate commands and zoom are not recorded), each
// shown from its arrival time on, so a pause on the device is a pause in the
// video. The file's type comes from its name (VideoFileWriter.h).
//
// Threads: the frames come from the frame intake's service thread
// (OfferFrame, through Tap), which copies the raw 16-bit frame into a free
// slot of a bounded queue under a lock held only to take or hand back a
// slot, and never waits: with the queue full (the encoder is behind) the
// frame is dropped and counted. The recorder's own thread converts each
// frame exactly as the viewer does (TurnedConversion.h), so the recorded
// picture equals the viewer's, and encodes it. A frame of another size than
// the first (the device turned or changed its screen) is scaled to fit the
// video's size, centred on black.
//
// A failure of the file (the disk full, see VideoFileWriter.h) ends the
// recording by itself: the file is closed playable with what was written,
// HasEnded turns true and Stop tells why. Start, Stop and the destructor
// belong to one thread (the UI thread); the getters are for any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stream/intake/FrameIntake.h"
#include "viewer/video/VideoFileWriter.h"

struct VideoRecorderOptions {
    VideoWriterOptions writer;
    // Frames that may wait for the encoder (1..8); more are dropped.
    int nQueueFrames = 2;
    // Tests: called on the recorder's thread before each frame is encoded.
    void (*pfnBeforeEncode)(void* user) = nullptr;
    void* pHookUser = nullptr;
};

struct VideoRecordSummary {
    VideoError error = VideoError::kNone;  // why it ended, kNone: Stop
    std::uint64_t nFramesWritten = 0;
    std::uint64_t nFramesDropped = 0;  // the encoder was behind
    std::int64_t nDurationMs = 0;      // the first frame's arrival to the last one's
    std::string strPath;
};

class CVideoRecorder {
public:
    CVideoRecorder();
    CVideoRecorder(const CVideoRecorder&) = delete;
    CVideoRecorder& operator=(const CVideoRecorder&) = delete;
    // Stops a recording that still runs. The intake must no longer call the
    // tap (CFrameIntake::SetFrameTap with another tap first).
    ~CVideoRecorder();

    // Creates the file and starts the recorder's thread. kNone when the
    // recording runs; else it does not and nothing is left on disk.
    VideoError Start(const std::string& path, const VideoRecorderOptions& options);
    // Ends the recording: the frames still queued are encoded, the file is
    // closed (its trailer written) and the thread joined. What was recorded;
    // the same again when called once more before the next Start.
    VideoRecordSummary Stop();

    // The tap that hands the intake's frames to OfferFrame.
    FrameTap Tap();
    // Service thread: a received frame (see FrameTap). Copies it into a free
    // slot or drops it; never waits for the encoder.
    void OfferFrame(const RawFrame& frame, std::int32_t rotation, std::int64_t arrivalNs);

    // Started and not stopped (also after it ended by itself, until Stop).
    bool IsRecording() const { return m_bRecording.load(); }
    // The recording ended by itself (a failure); Stop says why.
    bool HasEnded() const { return m_bEnded.load(); }
    // Milliseconds since Start (0 when not recording).
    std::int64_t ElapsedMs() const;
    std::uint64_t FramesWritten() const { return m_nWritten.load(); }
    std::uint64_t FramesDropped() const { return m_nDropped.load(); }
    // Frames taken into the queue so far.
    std::uint64_t FramesQueued() const { return m_nQueued.load(); }
    // The encoder and container in words (after Start).
    std::string Description() const { return m_writer.Description(); }

private:
    struct Slot {
        std::vector<std::uint8_t> pixels;  // width * height 16-bit pixels
        std::int32_t nWidth = 0;
        std::int32_t nHeight = 0;
        bool bFlip = false;
        bool b565 = false;
        std::int32_t nRotation = 0;
        std::int64_t nArrivalNs = 0;
    };

    void Run();
    // Converts, fits and encodes one frame. False when the file failed.
    bool EncodeSlot(const Slot& slot);
    bool FitToVideo(const imagekit::Image& picture);

    VideoRecorderOptions m_options;
    CVideoFileWriter m_writer;
    std::thread m_thread;

    // The queue: m_queue, m_free, m_nFilling and m_bStopping under m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Slot>> m_queue;
    std::vector<std::unique_ptr<Slot>> m_free;
    int m_nFilling = 0;  // slots being filled outside the lock
    bool m_bStopping = false;

    std::atomic<bool> m_bRecording{false};
    std::atomic<bool> m_bAccepting{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<std::int64_t> m_nStartNs{0};
    std::atomic<std::uint64_t> m_nWritten{0};
    std::atomic<std::uint64_t> m_nDropped{0};
    std::atomic<std::uint64_t> m_nQueued{0};

    // The recorder's thread only (read by Stop after the join).
    VideoError m_error = VideoError::kNone;
    std::int64_t m_nFirstArrivalNs = -1;
    std::int64_t m_nLastArrivalNs = -1;
    imagekit::Image m_picture;  // the frame converted
    imagekit::Image m_canvas;   // a frame of another size, fitted
    std::int32_t m_nVideoWidth = 0;
    std::int32_t m_nVideoHeight = 0;
    VideoRecordSummary m_summary;
};
