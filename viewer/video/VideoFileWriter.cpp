/*
 * Encodes pictures with libavcodec and muxes them with libavformat into a file reached through the
 * callbacks WritePacket and Seek. Create opens the file and the reserve, the first Write builds
 * the encoder and writes the header, and Close flushes, writes the trailer and frees everything. A
 * picture passes through Write, Encode and Drain; its packet then waits in pending until the next
 * packet's timestamp gives its duration. The first error kept in State stops later pictures, but
 * Close can still finish the file after a full disk.
 */
#include "viewer/video/VideoFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Counted in pictures, not in time: at 60 pictures a second a key frame comes at least every 4
// seconds, and at slower rates the gap grows.
constexpr int kKeyFrameInterval = 240;
// One tick is a millisecond, so the caller's times serve as encoder timestamps unchanged. The
// muxer may pick another base for the stream, which is why Drain rescales.
constexpr AVRational kTimeBase{1, 1000};

// Returns the text after the last dot of the file name in lower case: "/v/Clip.WebM" gives "webm".
// A dot before the last slash belongs to a folder, so "/a.mp4/clip" gives an empty string. Just
// the ASCII letters are folded, whatever the locale.
std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return extension;
}

// A used-up quota and the file size limit count as a full disk, because WritePacket answers all
// three by giving back the reserve.
bool IsDiskFullErrno(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace

const char* VideoErrorName(VideoError error) {
    switch (error) {
        case VideoError::kNone:
            return "no error";
        case VideoError::kUnsupportedName:
            return "the name ends neither in .webm nor in .mp4";
        case VideoError::kNoEncoder:
            return "the video encoder is not available";
        case VideoError::kCannotCreate:
            return "the file cannot be created";
        case VideoError::kDiskFull:
            return "the disk is full";
        case VideoError::kWriteFailed:
            return "the file cannot be written";
        case VideoError::kEncodeFailed:
            return "the encoder failed";
        case VideoError::kNoMemory:
            return "not enough memory";
    }
    return "unknown error";
}

VideoContainer VideoContainerOfName(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == "webm") {
        return VideoContainer::kWebM;
    }
    if (extension == "mp4") {
        return VideoContainer::kMp4;
    }
    return VideoContainer::kNone;
}

// Everything one video needs, kept on the heap because the I/O context holds this object's address
// for its callbacks; the address must stay the same until Free has run. It outlives Close, so that
// the error, the picture count and the description can still be asked for.
struct CVideoFileWriter::State {
    std::string path;
    std::string reservePath;
    VideoWriterOptions options;
    VideoContainer container = VideoContainer::kNone;
    int fd = -1;
    int reserveFd = -1;
    bool diskFull = false;  // a write found the disk full (the reserve was given back)
    int writeErrno = 0;     // the write error that was not retried

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The packet written last is held back until the next one (or the end)
    // gives its duration, so the container shows the last picture for its
    // time too instead of cutting it off.
    AVPacket* pending = nullptr;
    bool hasPending = false;
    std::int64_t lastDuration = 0;  // stream time base
    SwsContext* sws = nullptr;
    // Close decides by this flag: with a header the file gets its trailer, without one it is
    // deleted.
    bool headerWritten = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Starts at -1 so that a first picture at time 0 keeps its time.
    std::int64_t lastPts = -1;
    std::uint64_t frames = 0;
    VideoError error = VideoError::kNone;
    bool closed = true;

    // Both steps are needed to get the room back: an unlinked file keeps its blocks while a
    // descriptor is open. Clearing reserveFd makes further calls do nothing and tells WritePacket
    // that no reserve is left.
    void ReleaseReserve() {
        if (reserveFd >= 0) {
            ::close(reserveFd);
            reserveFd = -1;
            ::unlink(reservePath.c_str());
        }
    }

    // Called by the I/O context to empty its buffer; it returns once all bytes are written or an
    // error is final. If 40000 of 65536 bytes go out before the disk fills, the reserve is
    // released and the loop carries on with the remaining 25536.
    static int WritePacket(void* opaque, std::uint8_t* data, int size) {
        auto* self = static_cast<State*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            // A write that returns 0 sets no errno; treating it as a full disk keeps the loop from
            // spinning forever.
            const int error = n < 0 ? errno : ENOSPC;
            if (error == EINTR) {
                continue;
            }
            // This branch can run once per file, since the release clears reserveFd. The next
            // full-disk error falls through and is final. writeErrno stays 0 here, which marks the
            // error as overcome.
            if (IsDiskFullErrno(error) && self->reserveFd >= 0) {
                // The reserve makes room for what is left to write.
                self->diskFull = true;
                self->ReleaseReserve();
                continue;
            }
            if (IsDiskFullErrno(error)) {
                self->diskFull = true;
            }
            self->writeErrno = error;
            return AVERROR(error);
        }
        return size;
    }

    // Lets the muxer go back and fill in sizes and durations it did not know earlier. AVSEEK_SIZE
    // asks for the file's size without moving, and AVSEEK_FORCE is masked out because lseek does
    // not know that flag.
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat info {};
            return ::fstat(self->fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size)
                                                 : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
    }

    VideoError WriteError() const {
        return diskFull ? VideoError::kDiskFull : VideoError::kWriteFailed;
    }

    VideoError OpenEncoder(std::int32_t pictureWidth, std::int32_t pictureHeight);
    VideoError WritePending(std::int64_t duration);
    VideoError Drain();
    VideoError Encode(AVFrame* picture);
    void Free();
};

// Builds the encoder, the stream, the frame buffer and the colour converter for one picture size,
// then writes the header. On failure it returns with whatever was made so far still in the
// members; Free releases it later.
VideoError CVideoFileWriter::State::OpenEncoder(std::int32_t pictureWidth,
                                                std::int32_t pictureHeight) {
    width = pictureWidth;
    height = pictureHeight;
    const bool webm = container == VideoContainer::kWebM;
    const bool lossless = options.bLossless;
    const char* encoderName = webm ? "libvpx-vp9" : (lossless ? "libx264rgb" : "libx264");
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (encoder == nullptr) {
        return VideoError::kNoEncoder;
    }
    codec = avcodec_alloc_context3(encoder);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    pending = av_packet_alloc();
    if (codec == nullptr || frame == nullptr || packet == nullptr || pending == nullptr) {
        return VideoError::kNoMemory;
    }
    // 4:2:0 stores colour at half the width and height, which needs even sizes; a picture 101 wide
    // therefore goes to 4:4:4.
    const bool odd = (width % 2) != 0 || (height % 2) != 0;
    AVPixelFormat pixelFormat = odd ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    if (lossless) {
        pixelFormat = webm ? AV_PIX_FMT_GBRP : AV_PIX_FMT_BGR24;
    }
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = pixelFormat;
    codec->time_base = kTimeBase;
    codec->framerate = AVRational{60, 1};
    codec->gop_size = kKeyFrameInterval;
    codec->thread_count = options.nThreads;
    // Without B-frames packets come out in display order, so the difference between two successive
    // packets' timestamps is the duration of the earlier one.
    codec->max_b_frames = 0;
    if (lossless) {
        codec->colorspace = AVCOL_SPC_RGB;
        codec->color_range = AVCOL_RANGE_JPEG;
    } else {
        codec->colorspace = AVCOL_SPC_SMPTE170M;
        codec->color_primaries = AVCOL_PRI_SMPTE170M;
        codec->color_trc = AVCOL_TRC_SMPTE170M;
        codec->color_range = AVCOL_RANGE_MPEG;
    }
    // The flag has to be set before the encoder is opened: it makes the encoder put its parameter
    // sets into the extradata, from where the muxer takes them for the header.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* settings = nullptr;
    if (webm) {
        // Real time: every picture leaves the encoder at once.
        av_dict_set(&settings, "deadline", "realtime", 0);
        av_dict_set(&settings, "cpu-used", "8", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
        av_dict_set(&settings, "lag-in-frames", "0", 0);
        if (lossless) {
            av_dict_set(&settings, "lossless", "1", 0);
        } else {
            av_dict_set(&settings, "crf", "32", 0);
            // For libvpx a bitrate of 0 together with crf means constant quality; any other
            // bitrate would act as a ceiling.
            av_dict_set(&settings, "b", "0", 0);
        }
    } else {
        av_dict_set(&settings, "preset", lossless ? "ultrafast" : "veryfast", 0);
        av_dict_set(&settings, "tune", "zerolatency", 0);
        if (lossless) {
            av_dict_set(&settings, "qp", "0", 0);
        } else {
            av_dict_set(&settings, "crf", "23", 0);
        }
    }
    const int opened = avcodec_open2(codec, encoder, &settings);
    av_dict_free(&settings);
    if (opened < 0) {
        return VideoError::kNoEncoder;
    }
    // The parameters are copied after avcodec_open2 because opening fills in the extradata.
    stream = avformat_new_stream(format, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        return VideoError::kNoMemory;
    }
    // This is a request: avformat_write_header may replace it, so later code reads
    // stream->time_base instead of assuming milliseconds.
    stream->time_base = kTimeBase;
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        return VideoError::kNoMemory;
    }
    if (pixelFormat != AV_PIX_FMT_BGR24) {
        // RGB planes are a plain rearrangement; YUV is made with accurate
        // rounding and full chroma.
        const int flags = lossless ? SWS_POINT : SWS_BILINEAR;
        sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pixelFormat, flags,
                             nullptr, nullptr, nullptr);
        if (sws == nullptr) {
            return VideoError::kNoMemory;
        }
    }
    AVDictionary* muxing = nullptr;
    if (webm) {
        // Clusters are written whole: small ones keep what one write puts
        // on the disk within the reserve.
        const std::uint64_t limit =
            std::clamp<std::uint64_t>(options.nReserveBytes / 4, 64u << 10, 2u << 20);
        // A quarter of the reserve, held between 64 KiB and 2 MiB: the default 8 MiB gives 2097152
        // bytes, exactly the upper bound, and no reserve gives 65536.
        av_dict_set(&muxing, "cluster_size_limit", std::to_string(limit).c_str(), 0);
        av_dict_set(&muxing, "cluster_time_limit", "2000", 0);
    }
    const int header = avformat_write_header(format, &muxing);
    av_dict_free(&muxing);
    if (header < 0) {
        // io->error tells a failed write from a header the muxer itself refused.
        return io->error < 0 ? WriteError() : VideoError::kEncodeFailed;
    }
    headerWritten = true;
    return diskFull ? VideoError::kDiskFull : VideoError::kNone;
}

// Writes the held packet with the given duration, raised to at least one tick. hasPending is
// cleared first, so a packet whose write fails is not tried again. io->error is checked as well,
// since the context remembers a failure in its buffered output.
VideoError CVideoFileWriter::State::WritePending(std::int64_t duration) {
    if (!hasPending) {
        return VideoError::kNone;
    }
    hasPending = false;
    pending->duration = std::max<std::int64_t>(duration, 1);
    lastDuration = pending->duration;
    const int written = av_interleaved_write_frame(format, pending);
    av_packet_unref(pending);
    return written < 0 || io->error < 0 ? WriteError() : VideoError::kNone;
}

// Takes packets until the encoder wants more input (EAGAIN) or has been flushed (EOF); both are
// normal ends. The newest packet stays in pending, so after a flush the caller still has to call
// WritePending.
VideoError CVideoFileWriter::State::Drain() {
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return VideoError::kNone;
        }
        if (received < 0) {
            return VideoError::kEncodeFailed;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // With a millisecond base, a held packet at 100 and a new one at 133 give the held one a
        // duration of 33.
        const VideoError written =
            hasPending ? WritePending(packet->pts - pending->pts) : VideoError::kNone;
        // The new packet is kept even if writing the old one failed, so that Close can still write
        // it after a full disk.
        av_packet_move_ref(pending, packet);
        hasPending = true;
        if (written != VideoError::kNone) {
            return written;
        }
    }
}

// A null picture tells the encoder that no more will come and makes it hand out what it still
// holds.
VideoError CVideoFileWriter::State::Encode(AVFrame* picture) {
    if (avcodec_send_frame(codec, picture) < 0) {
        return VideoError::kEncodeFailed;
    }
    return Drain();
}

// Works at any stage of a half-built state, because unset members are null or -1. The stream
// belongs to the format context and goes with it. The I/O buffer is freed through io->buffer,
// since libavformat may have replaced the one Create allocated, and avio_context_free leaves it
// alone.
void CVideoFileWriter::State::Free() {
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_packet_free(&pending);
    hasPending = false;
    avcodec_free_context(&codec);
    if (format != nullptr) {
        avformat_free_context(format);
        format = nullptr;
    }
    stream = nullptr;
    if (io != nullptr) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    ReleaseReserve();
}

CVideoFileWriter::CVideoFileWriter() = default;

CVideoFileWriter::~CVideoFileWriter() {
    Close();
}

// Builds the new state in a local pointer and hands it to m_state once everything has succeeded. A
// failure after the video file was opened removes that file again.
VideoError CVideoFileWriter::Create(const std::string& path, const VideoWriterOptions& options) {
    Close();
    const VideoContainer container = VideoContainerOfName(path);
    if (container == VideoContainer::kNone) {
        return VideoError::kUnsupportedName;
    }
    auto state = std::unique_ptr<State>(new (std::nothrow) State);
    if (!state) {
        return VideoError::kNoMemory;
    }
    state->path = path;
    state->options = options;
    state->container = container;
    // The encoders' banners and statistics are not the viewer's to print;
    // errors still reach stderr.
    av_log_set_level(AV_LOG_ERROR);
    const char* muxer = container == VideoContainer::kWebM ? "webm" : "mp4";
    // Done before the file is opened, because O_TRUNC would empty an existing video even if the
    // muxer turned out to be unavailable.
    if (avformat_alloc_output_context2(&state->format, nullptr, muxer, nullptr) < 0 ||
        state->format == nullptr) {
        return VideoError::kNoEncoder;
    }
    state->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (state->fd < 0) {
        // Saved at once, as the calls in Free can overwrite errno.
        const int error = errno;
        state->Free();
        return IsDiskFullErrno(error) ? VideoError::kDiskFull : VideoError::kCannotCreate;
    }
    if (options.nReserveBytes > 0) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // For "/v/a.webm" this is "/v/.a.webm.reserve": in the same folder, so that its blocks
        // come from the file system the video is written to.
        state->reservePath = folder + "." + name + ".reserve";
        state->reserveFd =
            ::open(state->reservePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // posix_fallocate returns its error instead of setting errno. It claims real blocks; a
        // file merely extended to that length would be sparse and give nothing back when deleted.
        const int allocated =
            state->reserveFd < 0
                ? errno
                : ::posix_fallocate(state->reserveFd, 0, static_cast<off_t>(options.nReserveBytes));
        if (allocated != 0) {
            state->Free();
            ::unlink(path.c_str());
            return IsDiskFullErrno(allocated) ? VideoError::kDiskFull : VideoError::kCannotCreate;
        }
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    state->io = buffer == nullptr ? nullptr
                                  : avio_alloc_context(buffer, kIoBufferSize, 1, state.get(),
                                                       nullptr, &State::WritePacket, &State::Seek);
    if (state->io == nullptr) {
        // Free reaches the buffer through io, so without a context it has to be released here.
        av_free(buffer);
        state->Free();
        ::unlink(path.c_str());
        return VideoError::kNoMemory;
    }
    state->format->pb = state->io;
    // Tells libavformat that pb belongs to the caller, so it does not close it.
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    state->closed = false;
    m_state = std::move(state);
    return VideoError::kNone;
}

// Once an error is stored it is returned for every later picture. A picture of the wrong depth or
// size is refused without storing one, so the next fitting picture is still taken.
VideoError CVideoFileWriter::Write(const imagekit::Image& picture, std::int64_t timeMs) {
    if (!m_state || m_state->closed) {
        return m_state ? m_state->error : VideoError::kCannotCreate;
    }
    State& state = *m_state;
    if (state.error != VideoError::kNone) {
        return state.error;
    }
    if (!picture.IsValid() || picture.GetBpp() != 24) {
        return VideoError::kEncodeFailed;
    }
    if (state.codec == nullptr) {
        state.error = state.OpenEncoder(picture.GetWidth(), picture.GetHeight());
        if (state.error != VideoError::kNone) {
            return state.error;
        }
    }
    if (picture.GetWidth() != state.width || picture.GetHeight() != state.height) {
        return VideoError::kEncodeFailed;
    }
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before it is overwritten.
    if (av_frame_make_writable(state.frame) < 0) {
        state.error = VideoError::kNoMemory;
        return state.error;
    }
    // The bitmap's rows run bottom up: read from the top row with a negative
    // stride.
    const auto stride = static_cast<int>(picture.GetEffWidth());
    // With 480 rows of 1920 bytes the top row starts 479 * 1920 = 919680 bytes into the bitmap.
    const std::uint8_t* top =
        picture.GetBits() + static_cast<std::ptrdiff_t>(stride) * (state.height - 1);
    if (state.sws != nullptr) {
        const std::uint8_t* source[1] = {top};
        const int strides[1] = {-stride};
        sws_scale(state.sws, source, strides, 0, state.height, state.frame->data,
                  state.frame->linesize);
    } else {
        // Lossless MP4 takes the same byte order as the bitmap, so rows are copied without
        // conversion. The two strides can differ, hence one row at a time without the padding.
        for (std::int32_t y = 0; y < state.height; ++y) {
            std::memcpy(
                state.frame->data[0] + static_cast<std::ptrdiff_t>(state.frame->linesize[0]) * y,
                top - static_cast<std::ptrdiff_t>(stride) * y,
                static_cast<std::size_t>(state.width) * 3);
        }
    }
    // Timestamps must rise strictly: times 0, 16, 16, 10 become 0, 16, 17, 18.
    const std::int64_t pts = std::max(timeMs, state.lastPts + 1);
    state.lastPts = pts;
    state.frame->pts = pts;
    state.error = state.Encode(state.frame);
    // A disk found full by a write the reserve then took loses nothing.
    if (state.error == VideoError::kNone ||
        (state.error == VideoError::kDiskFull && state.writeErrno == 0)) {
        ++state.frames;
    }
    // The picture was saved with the help of the reserve, but the room left is meant for the
    // trailer, so the error is set now and stops the next picture.
    if (state.error == VideoError::kNone && state.diskFull) {
        state.error = VideoError::kDiskFull;
    }
    return state.error;
}

VideoError CVideoFileWriter::Close() {
    if (!m_state) {
        return VideoError::kNone;
    }
    State& state = *m_state;
    if (state.closed) {
        return state.error;
    }
    state.closed = true;
    if (state.headerWritten) {
        // After a full disk the encoder's last packets are still worth writing; after any other
        // error just the trailer is tried.
        const bool writable =
            state.error == VideoError::kNone || state.error == VideoError::kDiskFull;
        if (writable) {
            VideoError flushed = state.Encode(nullptr);
            // The last picture lasts as long as the one before it (a frame
            // at 60 a second when it is the only one).
            const std::int64_t last =
                state.lastDuration > 0
                    ? state.lastDuration
                    : av_rescale_q(1000 / 60, kTimeBase, state.stream->time_base);
            // The flush leaves the last packet in pending with no successor to time it. A lone
            // picture gets 1000 / 60 = 16 milliseconds, converted to the stream's base.
            const VideoError written = state.WritePending(last);
            if (flushed == VideoError::kNone) {
                flushed = written;
            }
            if (state.error == VideoError::kNone) {
                state.error = flushed;
            }
        }
        if (av_write_trailer(state.format) < 0 && state.error == VideoError::kNone) {
            state.error = state.WriteError();
        }
        // Pushes the buffered rest through WritePacket while the descriptor is still open; a full
        // disk may show up here for the first time, so the error checks follow it.
        avio_flush(state.io);
        if (state.io->error < 0 && state.error == VideoError::kNone) {
            state.error = state.WriteError();
        }
        if (state.error == VideoError::kNone && state.diskFull) {
            state.error = VideoError::kDiskFull;
        }
        state.Free();
    } else {
        // No picture came: no file is left behind.
        state.Free();
        ::unlink(state.path.c_str());
    }
    return state.error;
}

bool CVideoFileWriter::IsOpen() const {
    return m_state && !m_state->closed;
}

std::uint64_t CVideoFileWriter::FramesWritten() const {
    return m_state ? m_state->frames : 0;
}

std::string CVideoFileWriter::Description() const {
    if (!m_state) {
        return {};
    }
    const bool webm = m_state->container == VideoContainer::kWebM;
    const char* encoder =
        webm ? "libvpx-vp9" : (m_state->options.bLossless ? "libx264rgb" : "libx264");
    return std::string(encoder) + " in " + (webm ? "webm" : "mp4");
}
