/*
 * Inspects finished video files through the external ffprobe and ffmpeg programs, so the results
 * don't depend on the code that wrote the files. Probing runs ffprobe twice, once for the stream's
 * properties and once for the frame times, and marks the result as read only when both succeed.
 * Decoding has ffmpeg write one raw frame to a temporary file, which is checked for size and
 * copied into an image. Two such images can then be compared pixel by pixel.
 */
#include "VideoProbe.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/ChildProcess.h"

namespace video_test {

namespace {

constexpr auto kToolTimeout = std::chrono::milliseconds(60000);

bool OnPath(const char* name) {
    // Falls back to the usual system folders when PATH is not set at all.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

test_support::ProgramResult Run(const std::vector<std::string>& argv) {
    return test_support::RunProgram(argv, test_support::ChildOptions{}, kToolTimeout);
}

// "key=value" lines of ffprobe's default-less flat output.
std::string ValueOf(const std::string& output, const std::string& key) {
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches only at the start of the line and includes the equals sign, so a longer key that
        // merely begins or ends with this one is not taken. For the key width, "width=640" gives
        // "640".
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

}  // namespace

bool HaveFfmpegTools() {
    return OnPath("ffprobe") && OnPath("ffmpeg");
}

ProbedVideo ProbeVideo(const std::string& path) {
    ProbedVideo video;
    const test_support::ProgramResult stream =
        Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames:format=duration,format_name", "-of",
             "default=noprint_wrappers=1", path});
    video.strErrors = stream.errors;
    // Error text fails the probe even when ffprobe exits with 0, since it can report damage and
    // still carry on. The text is already stored for the caller.
    if (!stream.finished || stream.exitCode != 0 || !stream.errors.empty()) {
        return video;
    }
    video.strCodec = ValueOf(stream.output, "codec_name");
    video.strFormat = ValueOf(stream.output, "format_name");
    // atoi turns a missing or non-numeric value into 0, so an absent property shows as 0 rather
    // than as a failure.
    video.nWidth = std::atoi(ValueOf(stream.output, "width").c_str());
    video.nHeight = std::atoi(ValueOf(stream.output, "height").c_str());
    video.nFramesRead = std::atoll(ValueOf(stream.output, "nb_read_frames").c_str());
    video.dDuration = std::atof(ValueOf(stream.output, "duration").c_str());
    // Prints one timestamp per line, so times gets one entry for each non-empty line, in output
    // order.
    const test_support::ProgramResult frames =
        Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
    if (!frames.finished || frames.exitCode != 0 || !frames.errors.empty()) {
        video.strErrors += frames.errors;
        return video;
    }
    std::stringstream lines(frames.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            video.times.push_back(std::atof(line.c_str()));
        }
    }
    video.bRead = true;
    return video;
}

bool DecodeFrame(const std::string& path, std::int64_t index, std::int32_t width,
                 std::int32_t height, imagekit::Image* out) {
    const std::string raw = path + ".frame.bgr";
    // Frame numbers in the select filter start at 0. The comma is escaped because ffmpeg would
    // otherwise take it as the separator between two filters.
    const test_support::ProgramResult decoded =
        Run({"ffmpeg", "-v", "error", "-y", "-i", path, "-vf",
             "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", "-f", "rawvideo",
             "-pix_fmt", "bgr24", raw});
    if (!decoded.finished || decoded.exitCode != 0) {
        return false;
    }
    std::string bytes;
    FILE* file = std::fopen(raw.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    std::fclose(file);
    std::remove(raw.c_str());
    // Raw output is packed at three bytes per pixel: 640 by 480 must give 1920 * 480 = 921600
    // bytes. An index past the last frame yields no such data and fails here.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    if (bytes.size() != row * static_cast<std::size_t>(height) ||
        out->Create(width, height, 24) == nullptr) {
        return false;
    }
    // ffmpeg's rows run top down, the image's bottom up.
    for (std::int32_t y = 0; y < height; ++y) {
        // Target rows are GetEffWidth() bytes apart while the source is packed, so only the pixel
        // bytes are copied. With a height of 480, source row 0 lands in row 479.
        std::memcpy(out->GetBits() + out->GetEffWidth() * static_cast<std::size_t>(height - 1 - y),
                    bytes.data() + row * static_cast<std::size_t>(y), row);
    }
    return true;
}

// Returns -1 when the images can't be compared, which keeps that case apart from 0 for equal
// pixels.
std::int64_t DifferingPixels(const imagekit::Image& a, const imagekit::Image& b) {
    if (!a.IsValid() || !b.IsValid() || a.GetBpp() != 24 || b.GetBpp() != 24 ||
        a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return -1;
    }
    std::int64_t differing = 0;
    for (std::int32_t y = 0; y < a.GetHeight(); ++y) {
        const std::uint8_t* rowA = a.GetBits() + a.GetEffWidth() * static_cast<std::size_t>(y);
        const std::uint8_t* rowB = b.GetBits() + b.GetEffWidth() * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < a.GetWidth(); ++x) {
            // A pixel counts once however many of its three bytes differ; bytes beyond the pixels
            // of a row are not compared.
            if (std::memcmp(rowA + x * 3, rowB + x * 3, 3) != 0) {
                ++differing;
            }
        }
    }
    return differing;
}

}  // namespace video_test
