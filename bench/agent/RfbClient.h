// A minimal RFB 3.8 client for the benchmark: security "None", raw encoding
// only, asking for incremental updates back to back, counting the updates
// that carried a rectangle. Only for measuring a VNC server beside the agent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class RfbClient {
public:
    RfbClient() = default;
    ~RfbClient();  // Stop
    RfbClient(const RfbClient&) = delete;
    RfbClient& operator=(const RfbClient&) = delete;

    // Connects to 127.0.0.1:port (retrying up to timeout), shakes hands and
    // starts the update loop on a thread of its own.
    bool Start(int port, std::chrono::milliseconds timeout);
    void Stop();

    // Updates with at least one rectangle so far, and when each arrived.
    std::vector<std::chrono::steady_clock::time_point> Updates() const;

private:
    void Loop();
    bool ReadAll(void* data, std::size_t size);
    bool WriteAll(const void* data, std::size_t size);
    bool Request(bool incremental);

    int m_fd = -1;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    int m_nBytesPerPixel = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::chrono::steady_clock::time_point> m_updates;
};
