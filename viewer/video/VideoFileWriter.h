// A video file written through FFmpeg's libraries: WebM (VP9) or MP4 (H.264),
// chosen by the file name's extension, from 24-bit pictures (imagekit's
// packed bitmaps: blue, green, red, bottom row first), each at a timestamp of
// its own (variable frame rate: a picture stays on screen until the next).
//
// The file is written through the writer's own I/O: a write that finds the
// disk full (ENOSPC, EDQUOT, EFBIG) gives back the reserve, a file of a few
// megabytes made beside the video when it is opened, and writes again, so
// that the trailer (WebM's cues and durations, MP4's index) still fits and
// the file ends playable; the writer then reports kDiskFull and takes no
// further picture. The reserve is removed when the writer closes.
//
// One thread at a time; nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/imagekit/Image.h"

enum class VideoError {
    kNone,
    kUnsupportedName,  // the name ends neither in .webm nor in .mp4
    kNoEncoder,        // FFmpeg lacks the encoder or the container
    kCannotCreate,     // the file cannot be made (folder, access)
    kDiskFull,         // the disk (or the file size limit) is full
    kWriteFailed,      // another write error
    kEncodeFailed,     // the encoder refused a picture
    kNoMemory,
};

// What a failure's message names. Never null.
const char* VideoErrorName(VideoError error);

enum class VideoContainer { kNone, kWebM, kMp4 };

// The container a file name selects (its extension, in any case).
VideoContainer VideoContainerOfName(const std::string& path);

struct VideoWriterOptions {
    // Lossless: VP9 lossless in RGB planes, or H.264 in RGB at quantiser 0;
    // every decoded picture equals the one given. Otherwise 4:2:0 (4:4:4 for
    // a picture of odd width or height) at a quality for screen content.
    bool bLossless = false;
    // Bytes kept aside for the trailer when the disk fills (see above); 0:
    // none.
    std::uint64_t nReserveBytes = 8u << 20;
    // Encoder threads (0: the encoder's choice, one per processor or more).
    int nThreads = 4;
};

class CVideoFileWriter {
public:
    CVideoFileWriter();
    CVideoFileWriter(const CVideoFileWriter&) = delete;
    CVideoFileWriter& operator=(const CVideoFileWriter&) = delete;
    // Closes the file as Close does.
    ~CVideoFileWriter();

    // Creates path (replacing a file of that name) and its reserve; the
    // encoder is made with the first picture, whose size every later one must
    // have.
    VideoError Create(const std::string& path, const VideoWriterOptions& options);
    // Encodes picture (24 bits) shown from timeMs on (milliseconds from the
    // start of the video, each later than the one before; one that is not is
    // moved a millisecond past it). After a failure nothing more is written and
    // the same failure is returned.
    VideoError Write(const imagekit::Image& picture, std::int64_t timeMs);
    // Flushes the encoder, writes the trailer and closes the file (also after
    // a failure, with what was written). The first failure of the whole file
    // (kNone when there was none). Further calls return it again.
    VideoError Close();

    bool IsOpen() const;
    // Pictures handed to the encoder.
    std::uint64_t FramesWritten() const;
    // Encoder and container in words, e.g. "libvpx-vp9 in webm".
    std::string Description() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
