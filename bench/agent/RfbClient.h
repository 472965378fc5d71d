// A minimal RFB 3.8 client for the benchmark: security "None", asking for
// incremental updates back to back and recording when each update that
// carried a rectangle arrived and how many bytes it took. Only for measuring
// a VNC server beside the agent.
//
// It asks what TigerVNC's viewer asks by default: 32-bit true colour (depth
// 24), the encodings Tight (preferred), CopyRect and Raw, compression level 2
// and JPEG quality 8. Tight rectangles are parsed to their ends (fill, JPEG,
// and basic compression with the copy, palette and gradient filters) but
// their zlib and JPEG data are skipped, not decoded: the client measures the
// server's work and what goes over the wire, not a decoder's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class RfbClient {
public:
    struct Update {
        std::chrono::steady_clock::time_point when;
        std::size_t bytes;  // of the whole FramebufferUpdate message
    };

    RfbClient() = default;
    ~RfbClient();  // Stop
    RfbClient(const RfbClient&) = delete;
    RfbClient& operator=(const RfbClient&) = delete;

    // Connects to 127.0.0.1:port (retrying up to timeout), shakes hands and
    // starts the update loop on a thread of its own.
    bool Start(int port, std::chrono::milliseconds timeout);
    void Stop();

    // Updates with at least one rectangle so far.
    std::vector<Update> Updates() const;
    // Whether the loop met something it cannot parse (it then stops).
    bool Failed() const { return m_bFailed.load(); }

private:
    void Loop();
    bool ReadAll(void* data, std::size_t size);
    bool Skip(std::size_t size);
    bool WriteAll(const void* data, std::size_t size);
    bool Request(bool incremental);
    // One rectangle's pixel data in the Tight encoding.
    bool ReadTight(int width, int height);
    // Tight's compact length: 1 to 3 bytes, 7 bits each, low bits first.
    bool ReadCompactLength(std::size_t* length);

    int m_fd = -1;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFailed{false};
    std::size_t m_nRead = 0;  // bytes of the update being read
    std::vector<std::uint8_t> m_scratch;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Update> m_updates;
};
