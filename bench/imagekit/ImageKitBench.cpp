// The image kit's file jobs on 240 x 320 snapshots, each beside the same job
// done by ImageMagick's convert on the same files (wall time, a fresh process
// per run, as a user would run it), plus the per-frame operations of frame
// intake beside memcpy of the same bytes.
//
//   bench_imagekit [benchmark flags]
//
// After the runs a summary compares the 32-frame animation with convert's:
// the goal is at most half its time with a file at most 1.2 times its size.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/imagekit/GifAnimation.h"
#include "platform/imagekit/Image.h"
#include "viewer/imaging/ReduceTo8Bit.h"

// Times still encodes, a 32-frame GIF animation and whole-frame memory operations with Google
// Benchmark, and runs convert on the same snapshot pictures. main builds the fixture before any
// benchmark starts, so drawing and writing the BMP files stays out of the timed loops. The file
// jobs then work from those files or from the stills held in memory, and leave their mean time and
// output size in one map shared through Figures. PrintSummary reads that map after the runs and
// pairs the two sides by key, so both must spell the name of a job alike, apart from the last
// part.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using imagekit::Image;
using imagekit::RgbQuad;

// DesktopLike's coordinates and the summary heading spell out this size as plain numbers, so a
// change here has to be carried there too.
constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kFrames = 32;
const char kComment[] = "Norvale Vistrel Animation Workshop";

// The range is cut before the cast because converting a double outside 0 to 255 to a byte is
// undefined. Fractions are dropped: 254.9 gives 254, and -3.2 gives 0.
std::uint8_t Clamp(double v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Smooth shading, a moving highlight and sensor-like noise.
Image PhotoLike(int seed) {
    Image image;
    image.Create(kWidth, kHeight, 24);
    // Seeding with the frame number repeats the same picture on every run with the same standard
    // library, yet gives each frame its own noise.
    std::mt19937 random(static_cast<unsigned>(seed));
    std::normal_distribution<double> noise(0.0, 3.0);
    // The highlight moves 4 pixels right and 3 down per frame: from (60, 100) on frame 0 to (184,
    // 193) on frame 31, still inside the picture.
    const double cx = 60 + 4 * seed;
    const double cy = 100 + 3 * seed;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            // Adds 120 at the centre and about 44 at a distance of 77 pixels, where the exponent
            // reaches -1.
            const double light = 120 * std::exp(-d * d / 6000.0);
            const double r = 70 + 0.4 * y + light + 25 * std::sin(x / 23.0);
            const double g = 90 + 0.25 * x + 0.8 * light + 20 * std::cos(y / 31.0);
            const double b = 150 - 0.3 * y + 0.5 * light;
            // y counts from the top while drawing, and the row passed on is mirrored, so y = 0
            // goes to row 319. The braces also fix the order of the three noise draws (left to
            // right), which keeps the picture repeatable.
            image.SetPixelColour(x, kHeight - 1 - y,
                                 RgbQuad{Clamp(b + noise(random)), Clamp(g + noise(random)),
                                         Clamp(r + noise(random)), 0});
        }
    }
    return image;
}

// A handheld desktop: a task bar, a window with a title bar, lines of
// text-like marks, icons, and a cursor-like block that moves from frame to
// frame.
Image DesktopLike(int seed) {
    Image image;
    image.Create(kWidth, kHeight, 24);
    std::mt19937 random(1234);  // the same text on every frame
    // Takes top-down coordinates with x1 and y1 exclusive, and clips to the picture, so callers
    // may pass rectangles that reach over an edge.
    auto fill = [&](int x0, int y0, int x1, int y1, RgbQuad c) {
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
                image.SetPixelColour(x, kHeight - 1 - y, c);
            }
        }
    };
    fill(0, 0, kWidth, kHeight, RgbQuad{200, 160, 110, 0});
    for (int y = 0; y < 26; ++y) {  // task bar with a gradient
        // Runs from 180, 90, 20 in the top row to 105, 65, 45 in row 25.
        fill(0, y, kWidth, y + 1, RgbQuad{Clamp(180 - 3 * y), Clamp(90 - y), Clamp(20 + y), 0});
    }
    fill(8, 40, 232, 300, RgbQuad{255, 255, 255, 0});
    for (int x = 8; x < 232; ++x) {  // title bar
        fill(x, 40, x + 1, 58, RgbQuad{Clamp(130 + x / 3), Clamp(60 + x / 4), 10, 0});
    }
    // The last line starts at y = 66 + 17 * 13 = 287 and ends before 296, inside the window that
    // reaches to 300.
    for (int line = 0; line < 18; ++line) {
        const int y = 66 + line * 13;
        // Marks are 5 pixels wide on a step of 6, which leaves a one-pixel gap between them.
        for (int x = 14; x < 222; x += 6) {
            // About one cell in five stays blank, like a space between words.
            if (random() % 5 == 0) {
                continue;
            }
            for (int dy = 0; dy < 9; ++dy) {
                for (int dx = 0; dx < 5; ++dx) {
                    if (random() % 3 != 0) {
                        fill(x + dx, y + dy, x + dx + 1, y + dy + 1, RgbQuad{40, 30, 20, 0});
                    }
                }
            }
        }
    }
    for (int i = 0; i < 4; ++i) {  // icons
        fill(20 + 52 * i, 4, 38 + 52 * i, 22,
             RgbQuad{Clamp(60 * i), Clamp(200 - 40 * i), Clamp(90 + 50 * i), 0});
    }
    // Drawn last so that it covers the text. On frame 31 it spans x 175 to 215 and y 244 to 274,
    // so it stays within the window for all 32 frames.
    fill(20 + 5 * seed, 120 + 4 * seed, 60 + 5 * seed, 150 + 4 * seed, RgbQuad{0, 120, 255, 0});
    return image;
}

bool WriteImage(Image& image, int type, const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = image.Encode(file, type);
    // fclose stands first so that the file is closed even when encoding failed. Its result counts
    // because buffered bytes may reach the disk only here, so a full disk can show up this late.
    return std::fclose(file) == 0 && ok;
}

bool ReadImage(Image& image, int type, const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = image.Decode(file, type);
    std::fclose(file);
    return ok;
}

// Gives 0 instead of throwing when the size can't be read; PrintSummary leaves out a pair whose
// convert size is 0.
std::uintmax_t FileSize(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The real ImageMagick program (a wrapper earlier on the path would only add
// its own start-up to every figure).
std::string ConvertProgram() {
    // A name with a slash is run as it stands, while the bare name makes posix_spawnp search the
    // PATH.
    return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

// Starts the program without a shell, so arguments need no quoting and wildcards are not expanded.
// It waits for the end of the process, which puts start-up and exit into the caller's measured
// time.
bool RunConvert(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {ConvertProgram()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of all, so that vector must not grow or go away before
    // the spawn.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // The exit code has a meaning only after a normal exit, hence the order of the tests; a
    // process ended by a signal counts as failed.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The snapshot files, made once: one still of each kind and 32 frames of
// each kind, as BMP files, in a folder of their own.
struct Fixture {
    fs::path dir;
    Image still[2];  // 0 photo-like, 1 desktop-like
    fs::path stillBmp[2];
    // Kept in animation order; both animation benchmarks take the frames in this order.
    std::vector<fs::path> frames[2];

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "bench-imagekit-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real folder name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = pattern;
        for (int kind = 0; kind < 2; ++kind) {
            const std::string name = kind == 0 ? "photo" : "desktop";
            still[kind] = kind == 0 ? PhotoLike(0) : DesktopLike(0);
            stillBmp[kind] = dir / (name + ".bmp");
            WriteImage(still[kind], imagekit::kTypeBmp, stillBmp[kind]);
            // A folder per kind keeps the two sets apart, as both use the names f00.bmp to
            // f31.bmp.
            fs::create_directory(dir / name);
            for (int i = 0; i < kFrames; ++i) {
                char file[16];
                std::snprintf(file, sizeof file, "f%02d.bmp", i);
                Image frame = kind == 0 ? PhotoLike(i) : DesktopLike(i);
                frames[kind].push_back(dir / name / file);
                WriteImage(frame, imagekit::kTypeBmp, frames[kind].back());
            }
        }
    }
    // Also removes the benchmarks' output files, which are written to the same folder. The error
    // code overload keeps an exception from leaving the destructor.
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Built on the first call and destroyed at normal program exit, which is when the folder
// disappears.
Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// These names become part of the keys in Figures, and PrintSummary looks up the same two words.
const char* KindName(int kind) {
    return kind == 0 ? "photo" : "desktop";
}

// Figures for the summary: wall milliseconds per run and file bytes.
struct Figure {
    double milliseconds = 0;
    std::uintmax_t bytes = 0;
};
// The map is sorted by name, so the summary lists each job's convert line before ours, whatever
// order they ran in.
std::map<std::string, Figure>& Figures() {
    static std::map<std::string, Figure> figures;
    return figures;
}

void Record(benchmark::State& state, const std::string& name, double seconds,
            std::uintmax_t bytes) {
    state.counters["file_bytes"] = static_cast<double>(bytes);
    // The library may call a benchmark several times with growing iteration counts, and each call
    // overwrites the entry, so the last one stays. The total is divided by the iterations: 0.5 s
    // over 20 gives 25 ms.
    Figures()[name] = Figure{1000.0 * seconds / static_cast<double>(state.iterations()), bytes};
}

// A steady clock is not moved by changes to the system time; only differences between two readings
// mean anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// --- still snapshots -------------------------------------------------------

void BM_ReduceTo8BitAndGif(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path out = Files().dir / "ours.gif";
    const double start = Now();
    for (auto _ : state) {
        // Each iteration needs a fresh copy because ReduceTo8Bit changes the picture it is given;
        // the copy is part of the measured time.
        Image image = Files().still[kind];
        ReduceTo8Bit(image);
        if (!WriteImage(image, imagekit::kTypeGif, out)) {
            state.SkipWithError("GIF not written");
        }
    }
    Record(state, std::string("gif/") + KindName(kind) + "/ours", Now() - start, FileSize(out));
}

void BM_ConvertGif(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path out = Files().dir / "convert.gif";
    const double start = Now();
    // Each iteration covers process start, reading the BMP and writing the GIF, while
    // BM_ReduceTo8BitAndGif starts from a picture in memory.
    for (auto _ : state) {
        if (!RunConvert({Files().stillBmp[kind].string(), out.string()})) {
            state.SkipWithError("convert failed");
        }
    }
    Record(state, std::string("gif/") + KindName(kind) + "/convert", Now() - start, FileSize(out));
}

void BM_JpegEncode(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path out = Files().dir / "ours.jpg";
    Image image = Files().still[kind];
    const double start = Now();
    for (auto _ : state) {
        if (!WriteImage(image, imagekit::kTypeJpeg, out)) {
            state.SkipWithError("JPEG not written");
        }
    }
    Record(state, std::string("jpeg/") + KindName(kind) + "/ours", Now() - start, FileSize(out));
}

void BM_ConvertJpeg(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path out = Files().dir / "convert.jpg";
    const double start = Now();
    for (auto _ : state) {
        // The quality is given explicitly on this side; BM_JpegEncode sets none.
        if (!RunConvert({Files().stillBmp[kind].string(), "-quality", "90", out.string()})) {
            state.SkipWithError("convert failed");
        }
    }
    Record(state, std::string("jpeg/") + KindName(kind) + "/convert", Now() - start, FileSize(out));
}

// Uses the photo-like still alone and is registered without an argument, so state.range must not
// be called here.
void BM_BmpEncode(benchmark::State& state) {
    const fs::path out = Files().dir / "ours.bmp";
    Image image = Files().still[0];
    const double start = Now();
    for (auto _ : state) {
        if (!WriteImage(image, imagekit::kTypeBmp, out)) {
            state.SkipWithError("BMP not written");
        }
    }
    Record(state, "bmp/ours", Now() - start, FileSize(out));
}

void BM_ConvertBmp(benchmark::State& state) {
    const fs::path out = Files().dir / "convert.bmp";
    const double start = Now();
    for (auto _ : state) {
        if (!RunConvert({Files().stillBmp[0].string(), out.string()})) {
            state.SkipWithError("convert failed");
        }
    }
    Record(state, "bmp/convert", Now() - start, FileSize(out));
}

// --- the 32-frame animation ------------------------------------------------

// What the generator thread does: decode each BMP, reduce it to 8 bits, give
// it the delay, then write all frames with local tables, looping for ever.
void BM_Animation32(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path out = Files().dir / "ours-anim.gif";
    const double start = Now();
    for (auto _ : state) {
        // Sized in full at the start, because list keeps pointers to the elements and a growing
        // vector would move them.
        std::vector<Image> frames(kFrames);
        std::vector<const Image*> list;
        for (int i = 0; i < kFrames; ++i) {
            if (!ReadImage(frames[i], imagekit::kTypeBmp, Files().frames[kind][i])) {
                state.SkipWithError("BMP not read");
                break;
            }
            ReduceTo8Bit(frames[i]);
            // The same number as convert's -delay 200 in BM_ConvertAnimation32, so that both files
            // carry comparable timing.
            frames[i].SetFrameDelay(200);
            list.push_back(&frames[i]);
        }
        imagekit::GifAnimation gif;
        gif.SetComment(kComment);
        gif.SetLoops(0);
        gif.SetDisposalMethod(0);
        std::FILE* file = std::fopen(out.c_str(), "wb");
        if (file == nullptr || !gif.Encode(file, list.data(), kFrames, true)) {
            state.SkipWithError("animation not written");
        }
        // The file is closed within the iteration, so flushing is timed and Record later sees the
        // full size.
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    Record(state, std::string("animation/") + KindName(kind) + "/ours", Now() - start,
           FileSize(out));
}

void BM_ConvertAnimation32(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const fs::path out = Files().dir / "convert-anim.gif";
    // convert -delay 200 -loop 0 f*.bmp out.gif, the names as the shell
    // would expand them.
    std::vector<std::string> arguments = {"-delay", "200", "-loop", "0"};
    // The argument list is put together once, before the clock starts; its order sets the order of
    // the frames.
    for (const fs::path& frame : Files().frames[kind]) {
        arguments.push_back(frame.string());
    }
    arguments.push_back(out.string());
    const double start = Now();
    for (auto _ : state) {
        if (!RunConvert(arguments)) {
            state.SkipWithError("convert failed");
        }
    }
    Record(state, std::string("animation/") + KindName(kind) + "/convert", Now() - start,
           FileSize(out));
}

// --- per-frame operations of frame intake, 1920 x 1080 at 24 bits ----------

Image& LargeFrame() {
    // Filled on the first call, which the benchmarks make before their loops. All of them share
    // this one picture, so those that change it, BM_FlipFrame and BM_TurnFrame, work on a copy.
    static Image image = [] {
        Image frame;
        frame.Create(1920, 1080, 24);
        std::uint8_t* bits = frame.GetBits();
        for (std::size_t i = 0; i < frame.GetEffWidth() * 1080; ++i) {
            // The product is formed first, then bits 24 to 31 are kept: i = 1 gives 158 and i = 2
            // gives 60, so neighbouring bytes differ widely.
            bits[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        }
        return frame;
    }();
    return image;
}

void BM_MemcpyFrame(benchmark::State& state) {
    const Image& frame = LargeFrame();
    std::vector<std::uint8_t> to(frame.GetDIBSize());
    for (auto _ : state) {
        std::memcpy(to.data(), frame.GetDIB(), frame.GetDIBSize());
        // Makes the compiler assume the copied bytes are read; without it the memcpy could be
        // optimised away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.GetDIBSize()));
}

void BM_CopyFrame(benchmark::State& state) {
    const Image& frame = LargeFrame();
    // Lives outside the loop, so from the second iteration on Copy meets a picture that already
    // holds a frame.
    Image copy;
    for (auto _ : state) {
        copy.Copy(frame);
        benchmark::DoNotOptimize(copy.GetBits());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.GetDIBSize()));
}

void BM_FlipFrame(benchmark::State& state) {
    Image frame = LargeFrame();
    for (auto _ : state) {
        // Every call flips the result of the one before, so the picture alternates between two
        // states with the same amount of work.
        frame.Flip();
        benchmark::DoNotOptimize(frame.GetBits());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.GetDIBSize()));
}

void BM_TurnFrame(benchmark::State& state) {
    Image frame = LargeFrame();
    const int turn = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A quarter turn swaps the sides, so iterations alternate between 1920 x 1080 and 1080 x
        // 1920. Both row lengths, 5760 and 3240 bytes, are multiples of four and need no padding,
        // so the pixel bytes stay equal.
        if (turn == 90) {
            frame.RotateRight();
        } else if (turn == 270) {
            frame.RotateLeft();
        } else {
            frame.Rotate180();
        }
        benchmark::DoNotOptimize(frame.GetBits());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.GetDIBSize()));
}

// The argument selects the kind, 0 photo or 1 desktop. Real time is needed for the convert jobs,
// whose work happens in a child process outside this process's CPU time, and is used for ours too
// so that the figures compare.
BENCHMARK(BM_ReduceTo8BitAndGif)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertGif)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertJpeg)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpEncode)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBmp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Animation32)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAnimation32)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlipFrame)->Unit(benchmark::kMicrosecond);
// Here the argument is the angle, not the kind; BM_TurnFrame treats anything but 90 and 270 as a
// half turn.
BENCHMARK(BM_TurnFrame)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    const auto& f = Figures();
    std::printf("\n%-28s %12s %12s\n", "job (240 x 320)", "ms per run", "file bytes");
    for (const auto& [name, figure] : f) {
        std::printf("%-28s %12.1f %12ju\n", name.c_str(), figure.milliseconds, figure.bytes);
    }
    for (const char* kind : {"photo", "desktop"}) {
        const std::string base = std::string("animation/") + kind;
        const auto ours = f.find(base + "/ours");
        const auto theirs = f.find(base + "/convert");
        // A benchmark filter may have left out either side, and a failed convert may have left no
        // file; the tests on zero also protect the divisions below.
        if (ours == f.end() || theirs == f.end() || theirs->second.milliseconds <= 0 ||
            theirs->second.bytes == 0) {
            continue;
        }
        const double time = ours->second.milliseconds / theirs->second.milliseconds;
        const double size =
            static_cast<double>(ours->second.bytes) / static_cast<double>(theirs->second.bytes);
        // Both limits must hold, and reaching one exactly counts: 300 ms against 700 ms gives
        // 0.429, which with a size ratio of 1.1 prints "met".
        std::printf(
            "%s animation: time %.3f of convert's (goal <= 0.5), size %.3f (goal <= 1.2): %s\n",
            kind, time, size, time <= 0.5 && size <= 1.2 ? "met" : "NOT met");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so whatever remains is unknown and ends the
    // program before any file is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the runs, since they fill the map. The goal is only printed: the exit code is 0
    // even when it is not met.
    PrintSummary();
    return 0;
}
