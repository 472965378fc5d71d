// The agent's per-frame cost on a real X display (Xvfb started here), beside
// a bare MIT-SHM image request of the same screen.
//
//   Frame/<screen>/unchanged      CScreenFrameSource::NextFrame, screen static
//   Frame/<screen>/changed_small  NextFrame after a 24 x 24 rectangle changed
//   Frame/<screen>/changed_full   NextFrame after the whole screen changed
//   ShmGetImage/<screen>          xcb_shm_get_image + reply alone
//   Capture555/<screen>           X11Screen::Capture555 alone (SHM + conversion)
//   Convert555/<screen>           the conversion alone, memory to memory
//   Memcpy/<screen>               memcpy of the 16-bit frame (S bytes)
//
// Frame/* time only NextFrame (the drawing that changes the screen is not
// timed) and time a bare SHM request of the same screen in the same loop:
// x_shm = NextFrame time / bare request time. The goal for an unchanged
// screen is x_shm <= 2. Counter bytes = message length of a changed frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/device/Rgb555Conversion.h"
#include "platform/device/x11/SharedImageSegment.h"
#include "platform/device/x11/X11Screen.h"
#include "stream/capture/ScreenFrameSource.h"
#include "tests/support/XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Geometry and root depth of one test display. It is passed by value into each benchmark and,
// through ScreenName, also names the display's server and its results.
struct Screen {
    int width;
    int height;
    int depth;
};

// Depth 16 has two bytes a pixel and depth 24 has four, so the two 1024 x 768 entries differ only
// in pixel format.
const Screen kScreens[] = {{240, 320, 16}, {1024, 768, 16}, {1024, 768, 24}};

std::string ScreenName(const Screen& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.depth);
}

// One Xvfb per screen, started on first use, stopped at exit.
const std::string& DisplayFor(const Screen& s) {
    // Keyed by geometry and depth, so benchmarks of the same screen share one server. Being
    // static, the map lives until the process exits, when the owning pointers destroy the servers.
    static std::map<std::string, std::unique_ptr<test_support::XvfbServer>> servers;
    std::unique_ptr<test_support::XvfbServer>& server = servers[ScreenName(s)];
    // operator[] has just inserted a null pointer if this screen was not used before.
    if (server == nullptr) {
        server = std::make_unique<test_support::XvfbServer>();
        if (!server->Start(s.width, s.height, s.depth)) {
            std::abort();
        }
    }
    return server->Display();
}

// A client of its own that draws on the root window and requests bare SHM
// images of it.
class Client {
public:
    explicit Client(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        // A depth of 24 is stored in 32 bits, hence 4 bytes: the segment for 1024 x 768 is 3145728
        // bytes, and for 240 x 320 at depth 16 it is 153600.
        const int bytes = screen->root_depth == 16 ? 2 : 4;
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_root, 0, nullptr);
        if (!m_segment.Create(m_c, static_cast<std::size_t>(m_width) * m_height * bytes)) {
            std::abort();
        }
    }
    ~Client() {
        // Released by hand because the member's own destructor would run only after this body,
        // when the connection it was created on is already gone.
        m_segment.Release();
        xcb_disconnect(m_c);
    }

    // Draws a solid rectangle and returns only once the server has carried it out.
    void Fill(int x, int y, int w, int h, std::uint32_t pixel) {
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(m_c, m_root, m_gc, 1, &r);
        // xcb only queues the drawing. The server handles one connection's requests in order, so
        // waiting for this reply, whose content is not needed, proves the fill is done before the
        // caller starts its clock.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    // Fetches the whole root window into the shared segment. Waiting for the reply makes the time
    // cover the server's copy, not just the sending of the request.
    void ShmGetImage() {
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
            m_c,
            xcb_shm_get_image(m_c, m_root, 0, 0, m_width, m_height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              m_segment.Segment(), 0),
            nullptr);
        if (reply == nullptr) {
            std::abort();
        }
        std::free(reply);
        benchmark::DoNotOptimize(m_segment.Data()[0]);
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    xcb_gcontext_t m_gc = 0;
    SharedImageSegment m_segment;
};

// What is drawn before each timed frame; it also decides whether NextFrame is expected to produce
// a message.
enum class Change { kNone, kSmall, kFull };

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Measures NextFrame and, straight after it in the same iteration, a bare request, so that both
// run under the same load and their ratio means something.
void BM_Frame(benchmark::State& state, Screen screen, Change change) {
    const std::string& display = DisplayFor(screen);
    Client client(display);
    // A known start colour, cut to the width of a pixel: at depth 16 0x123456 becomes 0x3456. It
    // differs from the colours drawn in the loop, so the first change is a real one.
    client.Fill(0, 0, screen.width, screen.height, 0x123456 & (screen.depth == 16 ? 0xFFFF : ~0u));
    CScreenFrameSource source(std::make_unique<X11Screen>(display));
    // Takes the first frame outside the loop, so the iterations measure later frames against a
    // source that has already seen the screen.
    if (!source.StartCapture() || !source.NextFrame(nullptr, nullptr)) {
        state.SkipWithError("no first frame");
        return;
    }
    double frameSeconds = 0;
    double bareSeconds = 0;
    std::int64_t bytes = 0;
    std::uint32_t colour = 0;
    for (auto _ : state) {
        if (change == Change::kSmall) {
            // The colour alternates, since drawing the same one twice would leave the screen
            // unchanged. Odd turns draw 0xFFFF and even turns 0. The square covers 100 to 123 both
            // ways, inside even the 240 x 320 screen.
            client.Fill(100, 100, 24, 24, ++colour & 1 ? 0xFFFF : 0x0000);
        } else if (change == Change::kFull) {
            // The two values differ in the upper bits of their channels at either depth, so the
            // change does not vanish when colours are reduced to five bits.
            client.Fill(0, 0, screen.width, screen.height, ++colour & 1 ? 0x4321 : 0x1234);
        }
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        const Clock::time_point t0 = Clock::now();
        const bool produced = source.NextFrame(&message, &length);
        // One clock reading ends the frame and starts the bare request, so nothing falls between
        // the two intervals.
        const Clock::time_point t1 = Clock::now();
        client.ShmGetImage();
        const Clock::time_point t2 = Clock::now();
        // A changed screen must give a message and an unchanged one must not. Otherwise the time
        // would belong to a different case than the name says, so the run is marked as an error.
        if (produced != (change != Change::kNone)) {
            state.SkipWithError("unexpected frame result");
            break;
        }
        bytes += produced ? length : 0;
        frameSeconds += Seconds(t1 - t0);
        bareSeconds += Seconds(t2 - t1);
        // The benchmark is registered with manual time, so this value alone is reported; the fill
        // and the bare request stay out of it.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    if (bareSeconds > 0) {
        // A ratio of sums, not a mean of ratios: 300 us of frames over 200 us of bare requests
        // gives 1.5.
        state.counters["x_shm"] = frameSeconds / bareSeconds;
        state.counters["shm_us"] = 1e6 * bareSeconds / static_cast<double>(state.iterations());
    }
    if (change != Change::kNone && state.iterations() > 0) {
        state.counters["bytes"] = static_cast<double>(bytes) / state.iterations();
    }
}

// The same request BM_Frame uses as its yardstick, here timed by the library with no capture
// source at work.
void BM_ShmGetImage(benchmark::State& state, Screen screen) {
    Client client(DisplayFor(screen));
    for (auto _ : state) {
        client.ShmGetImage();
    }
}

void BM_Capture555(benchmark::State& state, Screen screen) {
    X11Screen device(DisplayFor(screen));
    // Two bytes a pixel whatever the depth of the screen, because the output is always 16-bit.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(screen.width) * screen.height * 2);
    for (auto _ : state) {
        if (!device.Capture555(frame.data(), frame.size(), screen.width, screen.height, nullptr)) {
            state.SkipWithError("capture failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

// Needs no display: the source is made up in memory, in the layouts of the two depths, which
// separates the conversion's cost from that of fetching the image.
void BM_Convert555(benchmark::State& state, Screen screen) {
    const ScreenPixelFormat format = screen.depth == 16
                                         ? ScreenPixelFormat{16, 0xF800, 0x07E0, 0x001F, false}
                                         : ScreenPixelFormat{32, 0xFF0000, 0xFF00, 0xFF, false};
    // Bytes in a source row: 1024 * 32 / 8 = 4096, or 240 * 16 / 8 = 480.
    const std::size_t stride = static_cast<std::size_t>(screen.width) * format.bitsPerPixel / 8;
    std::vector<std::uint8_t> src(stride * screen.height);
    for (std::size_t i = 0; i < src.size(); ++i) {
        // 131 is odd, so the low byte runs through all 256 values before it repeats, giving varied
        // pixels that are the same on each run.
        src[i] = static_cast<std::uint8_t>(i * 131);
    }
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(screen.width) * screen.height * 2);
    for (auto _ : state) {
        ConvertTo555BottomUp(format, src.data(), stride, screen.width, screen.height, dest.data());
        benchmark::DoNotOptimize(dest.data());
        // Makes the compiler treat the written pixels as read, so it cannot drop the work as
        // unused.
        benchmark::ClobberMemory();
    }
    // The rate counts output bytes. At depth 24 twice as many are read, which the figure does not
    // show.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dest.size()));
}

// Copies exactly as many bytes as Convert555 writes for the same screen, so the two rates compare
// directly, as a floor for moving a frame.
void BM_Memcpy(benchmark::State& state, Screen screen) {
    const std::size_t size = static_cast<std::size_t>(screen.width) * screen.height * 2;
    std::vector<std::uint8_t> src(size, 1);
    std::vector<std::uint8_t> dest(size);
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), size);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// Registers seven benchmarks for each screen. The temporary name strings may die after each call
// because the library keeps its own copy. Only the Frame entries use manual time, as only BM_Frame
// sets it.
void RegisterAll() {
    for (const Screen& s : kScreens) {
        const std::string name = ScreenName(s);
        benchmark::RegisterBenchmark(("Frame/" + name + "/unchanged").c_str(), BM_Frame, s,
                                     Change::kNone)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Frame/" + name + "/changed_small").c_str(), BM_Frame, s,
                                     Change::kSmall)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Frame/" + name + "/changed_full").c_str(), BM_Frame, s,
                                     Change::kFull)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ShmGetImage/" + name).c_str(), BM_ShmGetImage, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Capture555/" + name).c_str(), BM_Capture555, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Convert555/" + name).c_str(), BM_Convert555, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Memcpy/" + name).c_str(), BM_Memcpy, s)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the run, which picks from what is registered. No server starts here:
    // DisplayFor does that when a benchmark first needs one, so a filter that selects only
    // Convert555 or Memcpy starts none.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever remains is a mistyped argument and
    // ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
