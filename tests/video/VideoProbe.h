// What the video tests ask of a recorded file, through FFmpeg's own programs
// (ffprobe, ffmpeg): the frames' times, the duration, and one frame decoded
// to 24-bit pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imagekit/Image.h"

namespace video_test {

struct ProbedVideo {
    bool bRead = false;     // ffprobe read the file without an error
    std::string strErrors;  // what it said when it did not
    std::string strCodec;   // "vp9", "h264"
    std::string strFormat;  // "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2"
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::int64_t nFramesRead = 0;  // frames decoded (-count_frames)
    double dDuration = 0;          // the container's duration, seconds
    std::vector<double> times;     // each decoded frame's time, seconds
};

// Whether ffprobe and ffmpeg are there to run.
bool HaveFfmpegTools();

ProbedVideo ProbeVideo(const std::string& path);

// Frame index (0 the first) decoded as a 24-bit image like the viewer's (rows
// bottom up, blue green red); false when it could not be.
bool DecodeFrame(const std::string& path, std::int64_t index, std::int32_t width,
                 std::int32_t height, imagekit::Image* out);

// Pixels of a and b that differ (both 24 bits and of one size; -1 otherwise).
std::int64_t DifferingPixels(const imagekit::Image& a, const imagekit::Image& b);

}  // namespace video_test
