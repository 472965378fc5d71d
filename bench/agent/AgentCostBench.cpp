// The agent's cost as a whole program, beside TigerVNC's scraping server
// (X0tigervnc, for comparison only) on the same private Xvfb screens:
//
//   Idle/<server>/<screen>     CPU of the server program and of Xvfb over
//                              VISTREL_BENCH_SECONDS (default 30) of an
//                              unchanged screen, after the first frame
//   Latency/<server>/<screen>  a change after 300 ms of quiet to its message
//                              (mean and worst of 20)
//   Moving/<server>/<screen>   a 40 x 40 rectangle moving every 8 ms for 5 s:
//                              messages a second, CPU, CPU per message
//
// <server>: agent (damage: the X11 back end as shipped), agent_loop (the
// same agent on a server without DAMAGE: capture back to back, the loop of
// before), tigervnc. The agent runs headless with --interval 16 for Moving,
// its default pacing otherwise. Run in a network namespace of its own (the
// agent connects to port 15532):
//   unshare --net sh -c 'ip link set lo up && build/release/bin/bench_agent'
// Counters: cpu_pct (the server program), x_cpu_pct (Xvfb), per_s, cpu_ms_per_msg,
// latency_ms, latency_max_ms. Figures of a run are in README.md beside this file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "RfbClient.h"
#include "TestViewer.h"
#include "agent/SessionParams.h"
#include "transport/Transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Screen {
    int width;
    int height;
};

enum class Server { kAgent, kAgentLoop, kTigerVnc };

const char* ServerName(Server s) {
    switch (s) {
        case Server::kAgent:
            return "agent";
        case Server::kAgentLoop:
            return "agent_loop";
        default:
            return "tigervnc";
    }
}

int BenchSeconds() {
    const char* text = std::getenv("VISTREL_BENCH_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 30;
    return seconds > 0 ? seconds : 30;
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
    bool Start(Screen screen, bool damage) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return false;
        }
        std::vector<std::string> args = {
            "-displayfd",
            std::to_string(fds[1]),
            "-screen",
            "0",
            std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x16",
            "-nolisten",
            "tcp",
            "-nocursor"};
        if (!damage) {
            args.insert(args.end(), {"-extension", "DAMAGE"});
        }
        const bool started = m_server.Start(VISTREL_XVFB, args, {}, fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            return false;
        }
        m_name = ":" + number;
        m_c = xcb_connect(m_name.c_str(), nullptr);
        if (xcb_connection_has_error(m_c) != 0) {
            return false;
        }
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = s->root;
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_root, 0, nullptr);
        m_screen = screen;
        Fill(0, 0, screen.width, screen.height, 0x4208);
        return true;
    }
    ~Display() {
        if (m_c != nullptr) {
            xcb_disconnect(m_c);
        }
    }

    void Fill(int x, int y, int w, int h, std::uint32_t pixel) {
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(m_c, m_root, m_gc, 1, &r);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_server.Pid(); }
    Screen Size() const { return m_screen; }

private:
    agent_test::ChildProcess m_server;
    std::string m_name;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
    Screen m_screen{};
};

// The program that streams the screen and the times its frames arrived.
class Streamer {
public:
    ~Streamer() {
        m_rfb.Stop();
        m_process.Kill();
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
        if (!m_bTransport || !m_viewer.OpenAt(kViewerPort)) {
            return false;
        }
        return m_process.Start(
                   VISTREL_BINARY_DIR "/bin/cevistrel",
                   {"--headless", "--backend", "x11", "--interval", std::to_string(intervalMs)},
                   {{"DISPLAY", display.Name()}}) &&
               m_viewer.WaitForMessages(1, 20s);
    }

    std::vector<Clock::time_point> Frames() const {
        if (m_server == Server::kTigerVnc) {
            return m_rfb.Updates();
        }
        std::vector<Clock::time_point> times;
        for (const agent_test::TestViewer::Message& m : m_viewer.Messages()) {
            times.push_back(m.when);
        }
        return times;
    }

    // Waits until frames past count arrived; false after timeout.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Frames().size() < count) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(200us);
        }
        return true;
    }

    pid_t Pid() const { return m_process.Pid(); }

private:
    Server m_server = Server::kAgent;
    agent_test::ChildProcess m_process;
    agent_test::TestViewer m_viewer;
    RfbClient m_rfb;
    bool m_bTransport = false;
};

std::string ScreenName(Screen s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

bool Prepare(benchmark::State& state, Server server, Screen screen, int intervalMs,
             Display* display, Streamer* streamer) {
    if (!display->Start(screen, server != Server::kAgentLoop)) {
        state.SkipWithError("Xvfb did not start");
        return false;
    }
    if (!streamer->Start(server, *display, intervalMs) || !streamer->WaitForFrames(1, 20s)) {
        state.SkipWithError("the server did not stream (port 15532 taken? TigerVNC missing?)");
        return false;
    }
    std::this_thread::sleep_for(500ms);  // the start-up's own frames settle
    return true;
}

void BM_Idle(benchmark::State& state, Server server, Screen screen) {
    for (auto _ : state) {
        Display display;
        Streamer streamer;
        if (!Prepare(state, server, screen, 200, &display, &streamer)) {
            return;
        }
        const std::size_t frames = streamer.Frames().size();
        const double agent0 = CpuSeconds(streamer.Pid());
        const double x0 = CpuSeconds(display.Pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(BenchSeconds()));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = 100 * (CpuSeconds(streamer.Pid()) - agent0) / seconds;
        state.counters["x_cpu_pct"] = 100 * (CpuSeconds(display.Pid()) - x0) / seconds;
        state.counters["frames"] = static_cast<double>(streamer.Frames().size() - frames);
    }
}

void BM_Latency(benchmark::State& state, Server server, Screen screen) {
    for (auto _ : state) {
        Display display;
        Streamer streamer;
        if (!Prepare(state, server, screen, 200, &display, &streamer)) {
            return;
        }
        double total = 0;
        double worst = 0;
        int measured = 0;
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(300ms);
            const std::size_t before = streamer.Frames().size();
            const auto changed = Clock::now();
            display.Fill(20 + i * 5, 20, 10, 10, (i & 1) ? 0xFFFF : 0xF800);
            if (!streamer.WaitForFrames(before + 1, 5s)) {
                continue;
            }
            const double ms =
                std::chrono::duration<double, std::milli>(streamer.Frames()[before] - changed)
                    .count();
            total += ms;
            worst = std::max(worst, ms);
            ++measured;
        }
        state.SetIterationTime(total / 1000);
        state.counters["latency_ms"] = measured > 0 ? total / measured : -1;
        state.counters["latency_max_ms"] = worst;
    }
}

void BM_Moving(benchmark::State& state, Server server, Screen screen) {
    for (auto _ : state) {
        Display display;
        Streamer streamer;
        if (!Prepare(state, server, screen, 16, &display, &streamer)) {
            return;
        }
        const std::size_t frames = streamer.Frames().size();
        const double agent0 = CpuSeconds(streamer.Pid());
        const double x0 = CpuSeconds(display.Pid());
        const auto t0 = Clock::now();
        int x = 0;
        int step = 2;
        while (Clock::now() - t0 < 5s) {
            display.Fill(x, 40, 40, 40, 0x4208);
            x += step;
            if (x <= 0 || x + 40 >= screen.width) {
                step = -step;
            }
            display.Fill(x, 40, 40, 40, 0xFFE0);
            std::this_thread::sleep_for(8ms);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = CpuSeconds(streamer.Pid()) - agent0;
        const double sent = static_cast<double>(streamer.Frames().size() - frames);
        state.SetIterationTime(seconds);
        state.counters["per_s"] = sent / seconds;
        state.counters["cpu_pct"] = 100 * cpu / seconds;
        state.counters["x_cpu_pct"] = 100 * (CpuSeconds(display.Pid()) - x0) / seconds;
        state.counters["cpu_ms_per_msg"] = sent > 0 ? 1000 * cpu / sent : -1;
    }
}

void RegisterAll() {
    const Screen small{240, 320};
    for (Server server : {Server::kAgent, Server::kAgentLoop, Server::kTigerVnc}) {
        const std::string s = ServerName(server);
        benchmark::RegisterBenchmark(("Idle/" + s + "/" + ScreenName(small)).c_str(), BM_Idle,
                                     server, small)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("Latency/" + s + "/" + ScreenName(small)).c_str(), BM_Latency,
                                     server, small)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (Screen screen : {small, Screen{800, 480}, Screen{1920, 1080}}) {
        for (Server server : {Server::kAgent, Server::kTigerVnc}) {
            benchmark::RegisterBenchmark(
                ("Moving/" + std::string(ServerName(server)) + "/" + ScreenName(screen)).c_str(),
                BM_Moving, server, screen)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
