// The viewer's CPU per frame and its memory with the real programs: a device
// Xvfb of 1920 x 1080 at depth 16 on which a 32 x 32 rectangle moves every
// 40 ms (or, in the two-change case, a 48 x 48 rectangle moves while a small
// clock near the top changes at every step too, as on a real screen), the
// real agent (cevistrel /LAUNCHBYPC --headless --interval 10)
// streaming it, and the real viewer (quillmoor) showing it at zoom 1 on a
// desktop Xvfb. CPU comes from /proc/<pid>/stat (user + system), frames from
// the viewer's own trace (one "CMainFrame::DisplayFrame" or "DisplayRects"
// line per message),
// memory from VmRSS. Run it in a private network namespace, as the viewer
// listens on the fixed port 15532:
//
//   unshare --net sh -c 'ip link set lo up && build/release/bin/bench_viewer_cpu'
//
// Counters, each beside its goal or baseline:
//   viewer_ms_per_frame   viewer CPU per received frame   (goal_ms: 2;
//                         baseline_ms: the figure of the viewer that
//                         converted and painted the band around all changes)
//   agent_ms_per_frame    the agent's CPU per frame sent  (for comparison)
//   frames                messages the viewer received while measured
//   viewer_rss_MiB        the viewer's resident memory at the end
//   rss_per_pixel         that, in bytes per device pixel (goal: about 8 for
//                         the picture buffers; the rest is Qt and the program)
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/EnvironmentNames.h"
#include "core/ProgramLocation.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbServer.h"

namespace {

using test_support::ChildProcess;
using test_support::XvfbServer;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// viewer_ms_per_frame of the viewer before it converted and painted the
// changed rectangles alone (one band around them all, painted through a
// flipping scale), in microseconds, measured with this benchmark.
constexpr std::int64_t kBaselineOneUs = 917;
constexpr std::int64_t kBaselineTwoUs = 4298;

// The clock: a patch of kClockWidth x kClockHeight near the top right.
constexpr int kClockX = 1800;
constexpr int kClockY = 6;
constexpr int kClockWidth = 80;
constexpr int kClockHeight = 16;
constexpr auto kStep = std::chrono::milliseconds(40);
constexpr int kWarmSteps = 25;
constexpr int kMeasuredSteps = 375;  // 15 s

// User + system CPU of pid in milliseconds; -1 when it cannot be read.
double CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::atoll(field.c_str());
        } else if (i == 15) {
            stime = std::atoll(field.c_str());
        }
    }
    return static_cast<double>(utime + stime) * 1000.0 /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double RssMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

int CountLines(const std::string& path, const std::string& needle) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

bool PortListens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

template <typename F>
bool WaitFor(F&& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Starts child with its output going to path.
bool StartLogged(ChildProcess& child, const std::string& program,
                 const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, const std::string& path) {
    return child.Start(program, args, environment, path);
}

// A window over the device screen on which one rectangle moves.
class MovingRectangle {
public:
    // side: the rectangle's size; clock: a clock near the top changes with
    // every step too.
    MovingRectangle(const std::string& display, int side, bool clock)
        : m_side(side), m_clock(clock) {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c) != 0) {
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, kWidth, kHeight,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, m_window);
        m_ink = xcb_generate_id(m_c);
        const std::uint32_t ink[] = {0x001F};
        xcb_create_gc(m_c, m_ink, m_window, XCB_GC_FOREGROUND, ink);
        m_paper = xcb_generate_id(m_c);
        const std::uint32_t paper[] = {screen->white_pixel};
        xcb_create_gc(m_c, m_paper, m_window, XCB_GC_FOREGROUND, paper);
        xcb_flush(m_c);
        m_ok = true;
    }
    ~MovingRectangle() {
        if (m_c != nullptr) {
            xcb_disconnect(m_c);
        }
    }
    bool Ok() const { return m_ok; }

    void Step() {
        const auto side = static_cast<std::uint16_t>(m_side);
        xcb_rectangle_t old = {static_cast<std::int16_t>(m_x), static_cast<std::int16_t>(m_y), side,
                               side};
        xcb_poly_fill_rectangle(m_c, m_window, m_paper, 1, &old);
        // Kept below the clock's rows, so the two changes stay apart.
        m_x = (m_x + 7) % (kWidth - m_side);
        m_y = 100 + (m_y - 100 + 3) % (kHeight - 100 - m_side);
        xcb_rectangle_t now = {static_cast<std::int16_t>(m_x), static_cast<std::int16_t>(m_y), side,
                               side};
        xcb_poly_fill_rectangle(m_c, m_window, m_ink, 1, &now);
        if (m_clock) {
            // The clock's "digits": four bars whose heights follow the step.
            xcb_rectangle_t face = {kClockX, kClockY, kClockWidth, kClockHeight};
            xcb_poly_fill_rectangle(m_c, m_window, m_paper, 1, &face);
            ++m_tick;
            xcb_rectangle_t bars[4];
            for (int i = 0; i < 4; ++i) {
                const int height = 2 + (m_tick >> (2 * i)) % (kClockHeight - 2);
                bars[i] = {static_cast<std::int16_t>(kClockX + 4 + i * 19),
                           static_cast<std::int16_t>(kClockY + kClockHeight - height), 14,
                           static_cast<std::uint16_t>(height)};
            }
            xcb_poly_fill_rectangle(m_c, m_window, m_ink, 4, bars);
        }
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_ink = 0;
    xcb_gcontext_t m_paper = 0;
    int m_side;
    bool m_clock;
    int m_x = 100;
    int m_y = 100;
    int m_tick = 0;
    bool m_ok = false;
};

// Messages the viewer's trace shows it received: screen messages and
// rectangle messages.
int CountFrames(const std::string& log) {
    return CountLines(log, "CMainFrame::DisplayFrame") + CountLines(log, "DisplayRects ");
}

// state.range(0): the rectangle's side; state.range(1): 1 with the clock.
// state.range(2): the baseline of viewer_ms_per_frame, in microseconds.
void ViewerCpu(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const bool clock = state.range(1) != 0;
    for (auto _ : state) {
        char folder[] = "/tmp/vistrel-viewer-cpu-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::string temp = folder;
        for (const char* sub : {"/home", "/config", "/lock", "/runtime", "/data", "/cache"}) {
            std::filesystem::create_directories(temp + sub);
            // The lock and runtime folders must be the user's alone.
            std::filesystem::permissions(temp + sub, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        }
        XvfbServer device(std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x16",
                          {"-noreset"});
        XvfbServer desktop("2400x1400x24", {"-noreset"});
        if (device.Display().empty() || desktop.Display().empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        if (PortListens(15532)) {
            state.SkipWithError("port 15532 is taken (run in a private network namespace)");
            return;
        }
        const std::string bin = ProgramFolder();  // ends in '/'
        ChildProcess viewer;
        const std::string viewerLog = temp + "/viewer.log";
        const std::map<std::string, std::string> viewerEnvironment = {
            {"DISPLAY", desktop.Display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"HOME", temp + "/home"},
            {"XDG_CONFIG_HOME", temp + "/config"},
            {"XDG_DATA_HOME", temp + "/data"},
            {"XDG_CACHE_HOME", temp + "/cache"},
            {"XDG_RUNTIME_DIR", temp + "/runtime"},
            {kLockFolderVariable, temp + "/lock"},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"WAYLAND_DISPLAY", ""},
            {"QT_LOGGING_RULES", "vistrel.trace.debug=true"}};
        if (!StartLogged(viewer, bin + "quillmoor", {}, viewerEnvironment, viewerLog) ||
            !WaitFor([] { return PortListens(15532); }, std::chrono::seconds(20))) {
            state.SkipWithError("the viewer did not start listening");
            return;
        }
        MovingRectangle mover(device.Display(), side, clock);
        if (!mover.Ok()) {
            state.SkipWithError("no connection to the device display");
            return;
        }
        ChildProcess agent;
        const std::map<std::string, std::string> agentEnvironment = {
            {"DISPLAY", device.Display()},
            {"HOME", temp + "/home"},
            {"XDG_RUNTIME_DIR", temp + "/runtime"},
            {"QT_QPA_PLATFORM", "offscreen"}};
        if (!StartLogged(agent, bin + "cevistrel",
                         {"/LAUNCHBYPC", "--headless", "--interval", "10"}, agentEnvironment,
                         temp + "/agent.log")) {
            state.SkipWithError("the agent did not start");
            return;
        }
        if (!WaitFor([&] { return CountFrames(viewerLog) > 0; }, std::chrono::seconds(20))) {
            state.SkipWithError("no frame reached the viewer");
            return;
        }
        for (int i = 0; i < kWarmSteps; ++i) {
            mover.Step();
            std::this_thread::sleep_for(kStep);
        }
        const int framesBefore = CountFrames(viewerLog);
        const double viewerBefore = CpuMs(viewer.Pid());
        const double agentBefore = CpuMs(agent.Pid());
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kMeasuredSteps; ++i) {
            mover.Step();
            next += kStep;
            std::this_thread::sleep_until(next);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double viewerMs = CpuMs(viewer.Pid()) - viewerBefore;
        const double agentMs = CpuMs(agent.Pid()) - agentBefore;
        const int frames = CountFrames(viewerLog) - framesBefore;
        const double rss = RssMiB(viewer.Pid());
        agent.Stop();
        viewer.Stop();
        std::filesystem::remove_all(temp);
        if (frames <= 0) {
            state.SkipWithError("no frames while measured");
            return;
        }
        state.counters["frames"] = frames;
        state.counters["viewer_ms_per_frame"] = viewerMs / frames;
        state.counters["goal_ms"] = 2.0;
        state.counters["baseline_ms"] = static_cast<double>(state.range(2)) / 1000.0;
        state.counters["agent_ms_per_frame"] = agentMs / frames;
        state.counters["viewer_rss_MiB"] = rss;
        state.counters["rss_per_pixel"] = rss * 1024 * 1024 / (kWidth * kHeight);
    }
}

BENCHMARK(ViewerCpu)
    ->Name("ViewerCpu/1920x1080/moving_rect_32")
    ->Args({32, 0, kBaselineOneUs})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ViewerCpu)
    ->Name("ViewerCpu/1920x1080/clock_and_rect_48")
    ->Args({48, 1, kBaselineTwoUs})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
