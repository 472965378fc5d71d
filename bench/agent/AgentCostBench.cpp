// The agent's cost as a whole program, side by side with TigerVNC's scraping
// server (X0tigervnc, Debian's tigervnc-scraping-server, for comparison
// only) on the same private Xvfb screens, 1920x1080x16 and 3840x2160x24:
//
//   Idle/<server>/<screen>    CPU over VISTREL_BENCH_SECONDS (default 10) of
//                             an unchanged screen, after the first frame
//   Lag/<server>/<screen>     two separated changes (a 48 x 48 square 400
//                             rows below a small clock near the top) after
//                             300 ms of quiet, to the first frame that
//                             arrives (mean of 12)
//   Moving/<server>/<screen>  the square moving 4 pixels every 8 ms while the
//                             clock changes too, for 5 s
//   Scroll/<server>/<screen>  a tiled area of the screen's width (all rows
//                             but 100 at the top and the bottom) scrolled up
//                             4 rows every 16 ms, a new row of tiles entering
//                             at its bottom, for 5 s
//
// The agent runs headless on the X11 back end with --interval 16 (Moving,
// Scroll) or its default pacing (Idle, Lag) and streams to a viewer of the
// agent tests; TigerVNC (-FrameRate=60) is read by RfbClient with the
// encoding TigerVNC's viewer gets by default (Tight, RfbClient.h). Figures:
// frames a second, agent CPU per frame and X server CPU per frame (ms, user
// + system from /proc), bytes per frame (the agent's screen message, the
// server's FramebufferUpdate), the lag, and idle CPU (% of a core). After
// the run one table with the ratios agent / TigerVNC is printed and written
// to VISTREL_BENCH_RESULTS (default results.md beside this file).
//
// Run in a network namespace of its own (the agent connects to port 15532):
//   unshare --net sh -c 'ip link set lo up && build/release/bin/bench_agent'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RfbClient.h"
#include "TestViewer.h"
#include "agent/SessionParams.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbServer.h"
#include "transport/Transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Screen {
    int width;
    int height;
    int depth;
};

enum class Server { kAgent, kTigerVnc };

const char* ServerName(Server s) {
    return s == Server::kAgent ? "agent" : "tigervnc";
}

std::string ScreenName(Screen s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.depth);
}

int BenchSeconds() {
    const char* text = std::getenv("VISTREL_BENCH_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 10;
    return seconds > 0 ? seconds : 10;
}

// CPU seconds (user + system) that process pid has used so far.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Xvfb of its own (-displayfd), its pid and a drawing client on its root.
class Display {
public:
    bool Start(Screen screen) {
        if (!m_server.Start(ScreenName(screen), {"-nocursor"})) {
            return false;
        }
        m_name = m_server.Display();
        m_c = xcb_connect(m_name.c_str(), nullptr);
        if (xcb_connection_has_error(m_c) != 0) {
            return false;
        }
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = s->root;
        m_gc = xcb_generate_id(m_c);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(m_c, m_gc, m_root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        m_screen = screen;
        Fill(0, 0, screen.width, screen.height, Colour(64, 64, 64));
        Sync();
        return true;
    }
    ~Display() {
        if (m_c != nullptr) {
            xcb_disconnect(m_c);
        }
    }

    std::uint32_t Colour(int r, int g, int b) const {
        if (m_screen.depth == 16) {
            return static_cast<std::uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
        return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
    }

    void Fill(int x, int y, int w, int h, std::uint32_t pixel) {
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(m_c, m_root, m_gc, 1, &r);
    }
    // Rows [top + step, top + height) move up by step.
    void ScrollUp(int top, int height, int step) {
        xcb_copy_area(m_c, m_root, m_root, m_gc, 0, static_cast<std::int16_t>(top + step), 0,
                      static_cast<std::int16_t>(top), static_cast<std::uint16_t>(m_screen.width),
                      static_cast<std::uint16_t>(height - step));
    }
    // Waits until the server has done every request so far.
    void Sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_server.Pid(); }
    Screen Size() const { return m_screen; }

private:
    test_support::XvfbServer m_server;
    std::string m_name;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
    Screen m_screen{};
};

// The two separated changes: a 48 x 48 square at row 440 and a clock of
// 96 x 24 near the top right, whose "digits" change with tick.
class Scene {
public:
    explicit Scene(Display* display) : m_display(display) {}

    void Step(int tick) {
        const Screen s = m_display->Size();
        m_display->Fill(m_x, kSquareTop, kSquare, kSquare, m_display->Colour(64, 64, 64));
        m_x += m_step;
        if (m_x <= 0 || m_x + kSquare >= s.width) {
            m_step = -m_step;
        }
        m_display->Fill(m_x, kSquareTop, kSquare, kSquare, m_display->Colour(255, 224, 0));
        const int clockX = s.width - 120;
        m_display->Fill(clockX, kClockTop, 96, 24, m_display->Colour(0, 0, 0));
        for (int digit = 0; digit < 6; ++digit) {
            const int value = (tick >> digit) & 7;
            m_display->Fill(clockX + 4 + digit * 15, kClockTop + 4 + value, 10, 16 - 2 * value,
                            m_display->Colour(255, 255, 255));
        }
        m_display->Sync();
    }

private:
    static constexpr int kSquare = 48;
    static constexpr int kSquareTop = 440;
    static constexpr int kClockTop = 16;
    Display* m_display;
    int m_x = 100;
    int m_step = 4;
};

// A tiled area (tiles of 64 x 8 of many colours) that scrolls up.
class Scroller {
public:
    explicit Scroller(Display* display) : m_display(display) {
        const Screen s = m_display->Size();
        for (int y = kMargin; y < s.height - kMargin; y += 8) {
            TileRow(y, 8);
        }
        m_display->Sync();
    }

    void Step() {
        const Screen s = m_display->Size();
        const int height = s.height - 2 * kMargin;
        m_display->ScrollUp(kMargin, height, kStep);
        TileRow(kMargin + height - kStep, kStep);
        m_display->Sync();
    }

private:
    static constexpr int kMargin = 100;
    static constexpr int kStep = 4;

    void TileRow(int y, int rows) {
        const Screen s = m_display->Size();
        for (int x = 0; x < s.width; x += 64) {
            const int n = m_row * 31 + x / 64 * 17;
            m_display->Fill(x, y, 64, rows,
                            m_display->Colour((n * 53) & 255, (n * 97) & 255, (n * 29) & 255));
        }
        ++m_row;
    }

    Display* m_display;
    int m_row = 0;
};

struct Frame {
    Clock::time_point when;
    std::size_t bytes;
};

// The program that streams the screen and the frames that arrived.
class Streamer {
public:
    ~Streamer() {
        m_rfb.Stop();
        m_process.Stop();
        m_viewer.Close();
        if (m_bTransport) {
            RCCleanup();
        }
    }

    bool Start(Server server, const Display& display, int intervalMs) {
        m_server = server;
        if (server == Server::kTigerVnc) {
            const int port = 5931;
            if (!m_process.Start("/usr/bin/X0tigervnc",
                                 {"-display=" + display.Name(), "-rfbport=" + std::to_string(port),
                                  "-SecurityTypes=None", "-localhost=1", "-FrameRate=60"},
                                 {})) {
                return false;
            }
            return m_rfb.Start(port, 10s);
        }
        m_bTransport = RCStartup() == RC_OK;
        // The viewer answers the rectangle stream, as the real one does.
        m_viewer.EnableRectStream();
        if (!m_bTransport || !m_viewer.OpenAt(kViewerPort)) {
            return false;
        }
        return m_process.Start(
                   VISTREL_BINARY_DIR "/bin/cevistrel",
                   {"--headless", "--backend", "x11", "--interval", std::to_string(intervalMs)},
                   {{"DISPLAY", display.Name()}}) &&
               m_viewer.WaitForMessages(1, 30s);
    }

    std::vector<Frame> Frames() const {
        std::vector<Frame> frames;
        if (m_server == Server::kTigerVnc) {
            for (const RfbClient::Update& u : m_rfb.Updates()) {
                frames.push_back(Frame{u.when, u.bytes});
            }
        } else {
            for (const agent_test::TestViewer::Message& m : m_viewer.Messages()) {
                frames.push_back(Frame{m.when, static_cast<std::size_t>(m.length)});
            }
        }
        return frames;
    }
    std::size_t Count() const { return Frames().size(); }

    // Waits until more than count frames arrived; false after timeout.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
        const auto deadline = Clock::now() + timeout;
        while (Count() < count) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    // Waits until no frame arrived for quiet (at most timeout).
    void WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const {
        const auto deadline = Clock::now() + timeout;
        std::size_t last = Count();
        auto since = Clock::now();
        while (Clock::now() < deadline && Clock::now() - since < quiet) {
            std::this_thread::sleep_for(5ms);
            if (Count() != last) {
                last = Count();
                since = Clock::now();
            }
        }
    }

    pid_t Pid() const { return m_process.Pid(); }

private:
    Server m_server = Server::kAgent;
    test_support::ChildProcess m_process;
    agent_test::TestViewer m_viewer;
    RfbClient m_rfb;
    bool m_bTransport = false;
};

// Figures by row (scenario and figure) and column (server).
using Results = std::map<std::string, std::map<std::string, double>>;

bool Prepare(benchmark::State& state, Server server, Screen screen, int intervalMs,
             Display* display, Streamer* streamer) {
    if (!display->Start(screen)) {
        state.SkipWithError("Xvfb did not start");
        return false;
    }
    if (!streamer->Start(server, *display, intervalMs) || !streamer->WaitForFrames(1, 30s)) {
        state.SkipWithError("the server did not stream (port 15532 taken? TigerVNC missing?)");
        return false;
    }
    streamer->WaitForQuiet(500ms, 10s);  // the start-up's own frames settle
    return true;
}

void Record(benchmark::State& state, Results* results, const std::string& row, Server server,
            const std::string& counter, double value) {
    state.counters[counter] = value;
    (*results)[row][ServerName(server)] = value;
}

void BM_Idle(benchmark::State& state, Results* results, Server server, Screen screen) {
    for (auto _ : state) {
        Display display;
        Streamer streamer;
        if (!Prepare(state, server, screen, 200, &display, &streamer)) {
            return;
        }
        const double cpu0 = CpuSeconds(streamer.Pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(BenchSeconds()));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        Record(state, results, ScreenName(screen) + " idle CPU (% of a core)", server, "cpu_pct",
               100 * (CpuSeconds(streamer.Pid()) - cpu0) / seconds);
    }
}

void BM_Lag(benchmark::State& state, Results* results, Server server, Screen screen) {
    for (auto _ : state) {
        Display display;
        Streamer streamer;
        if (!Prepare(state, server, screen, 200, &display, &streamer)) {
            return;
        }
        Scene scene(&display);
        double total = 0;
        int measured = 0;
        for (int i = 0; i < 12; ++i) {
            streamer.WaitForQuiet(300ms, 5s);
            const std::size_t before = streamer.Count();
            const auto changed = Clock::now();
            scene.Step(i * 5 + 1);
            if (!streamer.WaitForFrames(before + 1, 5s)) {
                continue;
            }
            total +=
                std::chrono::duration<double, std::milli>(streamer.Frames()[before].when - changed)
                    .count();
            ++measured;
        }
        state.SetIterationTime(total / 1000);
        Record(state, results, ScreenName(screen) + " change-to-visible lag (ms)", server, "lag_ms",
               measured > 0 ? total / measured : -1);
    }
}

// Moving (scroll false) or Scroll for 5 s.
void BM_Stream(benchmark::State& state, Results* results, Server server, Screen screen,
               bool scroll) {
    for (auto _ : state) {
        Display display;
        Streamer streamer;
        if (!Prepare(state, server, screen, 16, &display, &streamer)) {
            return;
        }
        Scene scene(&display);
        std::unique_ptr<Scroller> scroller;
        if (scroll) {
            scroller = std::make_unique<Scroller>(&display);
            streamer.WaitForQuiet(500ms, 10s);
        }
        const std::size_t first = streamer.Count();
        const double cpu0 = CpuSeconds(streamer.Pid());
        const double x0 = CpuSeconds(display.Pid());
        const auto t0 = Clock::now();
        for (int tick = 0; Clock::now() - t0 < 5s; ++tick) {
            if (scroll) {
                scroller->Step();
                std::this_thread::sleep_for(16ms);
            } else {
                scene.Step(tick);
                std::this_thread::sleep_for(8ms);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = CpuSeconds(streamer.Pid()) - cpu0;
        const double xCpu = CpuSeconds(display.Pid()) - x0;
        const std::vector<Frame> frames = streamer.Frames();
        const double sent = static_cast<double>(frames.size() - first);
        std::size_t bytes = 0;
        for (std::size_t i = first; i < frames.size(); ++i) {
            bytes += frames[i].bytes;
        }
        state.SetIterationTime(seconds);
        const std::string row = ScreenName(screen) + (scroll ? " scroll " : " moving ");
        Record(state, results, row + "frames/s", server, "per_s", sent / seconds);
        Record(state, results, row + "server CPU per frame (ms)", server, "cpu_ms_per_frame",
               sent > 0 ? 1000 * cpu / sent : -1);
        Record(state, results, row + "X server CPU per frame (ms)", server, "x_cpu_ms_per_frame",
               sent > 0 ? 1000 * xCpu / sent : -1);
        Record(state, results, row + "bytes per frame", server, "bytes_per_frame",
               sent > 0 ? static_cast<double>(bytes) / sent : -1);
    }
}

void RegisterAll(Results* results) {
    for (Screen screen : {Screen{1920, 1080, 16}, Screen{3840, 2160, 24}}) {
        for (Server server : {Server::kAgent, Server::kTigerVnc}) {
            const std::string tail =
                std::string("/") + ServerName(server) + "/" + ScreenName(screen);
            benchmark::RegisterBenchmark(("Idle" + tail).c_str(), BM_Idle, results, server, screen)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
            benchmark::RegisterBenchmark(("Lag" + tail).c_str(), BM_Lag, results, server, screen)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Moving" + tail).c_str(), BM_Stream, results, server,
                                         screen, false)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
            benchmark::RegisterBenchmark(("Scroll" + tail).c_str(), BM_Stream, results, server,
                                         screen, true)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

std::string Table(const Results& results) {
    std::ostringstream out;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) {
        load[0] = -1;
    }
    char line[256];
    std::snprintf(line, sizeof line, "Load average at the end of the run: %.2f %.2f %.2f\n\n",
                  load[0], load[1], load[2]);
    out << line;
    out << "| figure | agent | tigervnc | agent / tigervnc |\n|---|---|---|---|\n";
    for (const auto& [row, columns] : results) {
        const auto agent = columns.find("agent");
        const auto vnc = columns.find("tigervnc");
        const auto cell = [&](auto it) {
            if (it == columns.end()) {
                return std::string("-");
            }
            char text[32];
            std::snprintf(text, sizeof text, "%.3g", it->second);
            return std::string(text);
        };
        std::string ratio = "-";
        if (agent != columns.end() && vnc != columns.end() && vnc->second > 0 &&
            agent->second >= 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", agent->second / vnc->second);
            ratio = text;
        }
        out << "| " << row << " | " << cell(agent) << " | " << cell(vnc) << " | " << ratio
            << " |\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    Results results;
    RegisterAll(&results);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string table = Table(results);
    std::fputs(table.c_str(), stdout);
    const char* path = std::getenv("VISTREL_BENCH_RESULTS");
    std::ofstream file(path != nullptr ? path : VISTREL_SOURCE_DIR "/bench/agent/results.md");
    file << table;
    return 0;
}
