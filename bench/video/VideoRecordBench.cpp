// The CPU cost of recording the device's screen, per frame of 1920 x 1080,
// beside copying the frame alone.
//
//   MemcpyFrame/<bytes per pixel>   memcpy of one 1920 x 1080 frame: 2 (the
//       raw frame the service thread hands over) or 3 (a 24-bit picture)
//   RecordFrame/<container>/<content>  what a recording costs per frame: the
//       hand-over copy of the raw frame, its conversion to 24 bits
//       (ConvertTurned, as the viewer converts it) and the encoder writing it
//       into a file, at the recorder's default settings (not lossless),
//       frames 1/60 s apart
//
//   ConvertFrame                    ConvertTurned of the whole raw frame alone
//
// Contents: moving_box, a 240 x 240 box crossing a still screen (a cursor
// or a dragged window); scrolling, the whole screen moving up 8 rows a frame
// (a list or a page scrolled without pause, the heavy case).
//
// RecordFrame's times (the content's making left out) are the process's CPU time (the encoder's own
// threads included) per frame; cores_at_60fps is that times 60 frames a second: the share of one
// core a recording at 60 fps takes (above 1 the work needs more than one core, spread over the
// encoder's threads; real_ms per frame above 16.7 means the encoder cannot keep up and the recorder
// drops frames).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stream/intake/TurnedConversion.h"
#include "viewer/video/VideoFileWriter.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int64_t kFrameMs60 = 1000 / 60;

std::uint16_t Pixel565(int r, int g, int b) {
    return static_cast<std::uint16_t>(((r & 31) << 11) | ((g & 63) << 5) | (b & 31));
}

// A desktop-like still screen: bands of colour with rows of "text".
void PaintScreen(std::vector<std::uint16_t>* pixels, int offset) {
    for (std::int32_t y = 0; y < kHeight; ++y) {
        const int row = y + offset;
        const bool text = (row % 24) < 12;
        for (std::int32_t x = 0; x < kWidth; ++x) {
            std::uint16_t p = Pixel565(28, 58, 28);
            if (text && ((x / 7 + row / 24) % 5) != 0 && ((x * 13 + row * 7) % 11) < 5) {
                p = Pixel565(4, 8, 6);
            }
            if (x < 300) {
                p = Pixel565((row / 40) % 32, 40, 20);
            }
            (*pixels)[static_cast<std::size_t>(y) * kWidth + x] = p;
        }
    }
}

void DrawBox(std::vector<std::uint16_t>* pixels, int left, int top, std::uint16_t colour) {
    for (int y = top; y < top + 240 && y < kHeight; ++y) {
        for (int x = left; x < left + 240 && x < kWidth; ++x) {
            (*pixels)[static_cast<std::size_t>(y) * kWidth + x] =
                static_cast<std::uint16_t>(colour ^ ((x ^ y) & 0x21));
        }
    }
}

void MemcpyFrame(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(kWidth) * kHeight * state.range(0);
    std::vector<std::uint8_t> source(bytes, 0x5a);
    std::vector<std::uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The recorder's thread before the encoder: the raw frame converted to 24
// bits as the viewer converts it.
void ConvertFrame(benchmark::State& state) {
    std::vector<std::uint16_t> screen(static_cast<std::size_t>(kWidth) * kHeight);
    PaintScreen(&screen, 0);
    imagekit::Image picture;
    picture.Create(kWidth, kHeight, 24);
    const RawFrame raw{reinterpret_cast<const std::uint8_t*>(screen.data()), kWidth, kHeight, true,
                       true};
    for (auto _ : state) {
        ConvertTurned(raw, Rect{{0, kWidth}, {0, kHeight}}, Turn::k0, &picture);
        benchmark::DoNotOptimize(picture.GetBits());
    }
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void RecordFrame(benchmark::State& state, const char* extension, bool scrolling) {
    char folder[] = "/tmp/vistrel-bench-video-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/bench" + extension;
    CVideoFileWriter writer;
    VideoWriterOptions options;
    options.nReserveBytes = 0;
    if (writer.Create(path, options) != VideoError::kNone) {
        state.SkipWithError("the writer cannot start (encoder missing?)");
        ::rmdir(folder);
        return;
    }
    std::vector<std::uint16_t> screen(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<std::uint16_t> handed(screen.size());
    PaintScreen(&screen, 0);
    std::vector<std::uint16_t> still = screen;
    imagekit::Image picture;
    picture.Create(kWidth, kHeight, 24);
    std::int64_t frame = 0;
    int boxLeft = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Making the content is not the recording's: its time is left out.
        state.PauseTiming();
        if (scrolling) {
            PaintScreen(&screen, static_cast<int>(frame * 8));
        } else {
            // Restore the box's old place, draw it at the new one.
            for (int y = 400; y < 640; ++y) {
                std::memcpy(&screen[static_cast<std::size_t>(y) * kWidth + boxLeft],
                            &still[static_cast<std::size_t>(y) * kWidth + boxLeft],
                            static_cast<std::size_t>(std::min(240, kWidth - boxLeft)) * 2);
            }
            boxLeft = static_cast<int>((frame * 12) % (kWidth - 240));
            DrawBox(&screen, boxLeft, 400, Pixel565(31, 0, 10));
        }
        state.ResumeTiming();
        const double cpuStart = ProcessCpuSeconds();
        std::memcpy(handed.data(), screen.data(), screen.size() * 2);
        const RawFrame raw{reinterpret_cast<const std::uint8_t*>(handed.data()), kWidth, kHeight,
                           true, true};
        ConvertTurned(raw, Rect{{0, kWidth}, {0, kHeight}}, Turn::k0, &picture);
        if (writer.Write(picture, frame * kFrameMs60) != VideoError::kNone) {
            state.SkipWithError("the writer failed");
            break;
        }
        cpu += ProcessCpuSeconds() - cpuStart;
        ++frame;
    }
    writer.Close();
    std::remove(path.c_str());
    ::rmdir(folder);
    if (frame > 0) {
        state.counters["cpu_ms_per_frame"] = cpu * 1000 / static_cast<double>(frame);
        state.counters["cores_at_60fps"] = cpu * 60 / static_cast<double>(frame);
    }
}

}  // namespace

BENCHMARK(MemcpyFrame)->Arg(2)->Arg(3);
BENCHMARK(ConvertFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecordFrame, webm / moving_box, ".webm", false)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(RecordFrame, webm / scrolling, ".webm", true)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(RecordFrame, mp4 / moving_box, ".mp4", false)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(RecordFrame, mp4 / scrolling, ".mp4", true)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

BENCHMARK_MAIN();
