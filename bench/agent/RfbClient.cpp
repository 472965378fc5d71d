#include "RfbClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

}  // namespace

RfbClient::~RfbClient() {
    Stop();
}

bool RfbClient::ReadAll(void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        if (m_bStop.load()) {
            return false;
        }
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(m_fd, p, size, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RfbClient::WriteAll(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RfbClient::Request(bool incremental) {
    const std::uint8_t request[10] = {3,
                                      static_cast<std::uint8_t>(incremental ? 1 : 0),
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<std::uint8_t>(m_width >> 8),
                                      static_cast<std::uint8_t>(m_width),
                                      static_cast<std::uint8_t>(m_height >> 8),
                                      static_cast<std::uint8_t>(m_height)};
    return WriteAll(request, sizeof request);
}

bool RfbClient::Start(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        ::close(m_fd);
        m_fd = -1;
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::uint8_t version[12];
    if (!ReadAll(version, 12) || !WriteAll("RFB 003.008\n", 12)) {
        return false;
    }
    std::uint8_t count = 0;
    if (!ReadAll(&count, 1) || count == 0) {
        return false;
    }
    std::vector<std::uint8_t> types(count);
    if (!ReadAll(types.data(), count)) {
        return false;
    }
    const std::uint8_t none = 1;
    std::uint8_t result[4];
    if (!WriteAll(&none, 1) || !ReadAll(result, 4) || Be32(result) != 0) {
        return false;
    }
    const std::uint8_t shared = 1;
    std::uint8_t init[24];
    if (!WriteAll(&shared, 1) || !ReadAll(init, 24)) {
        return false;
    }
    m_width = Be16(init);
    m_height = Be16(init + 2);
    m_nBytesPerPixel = init[4] / 8;
    std::vector<std::uint8_t> name(Be32(init + 20));
    if (!ReadAll(name.data(), name.size())) {
        return false;
    }
    const std::uint8_t encodings[8] = {2, 0, 0, 1, 0, 0, 0, 0};  // SetEncodings: Raw
    if (!WriteAll(encodings, sizeof encodings) || !Request(false)) {
        return false;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void RfbClient::Loop() {
    std::vector<std::uint8_t> pixels;
    for (;;) {
        std::uint8_t type = 0;
        if (!ReadAll(&type, 1)) {
            return;
        }
        if (type == 0) {
            std::uint8_t head[3];
            if (!ReadAll(head, 3)) {
                return;
            }
            const std::uint16_t rects = Be16(head + 1);
            for (std::uint16_t i = 0; i < rects; ++i) {
                std::uint8_t rect[12];
                if (!ReadAll(rect, 12)) {
                    return;
                }
                const std::size_t bytes = std::size_t{Be16(rect + 4)} * Be16(rect + 6) *
                                          static_cast<std::size_t>(m_nBytesPerPixel);
                if (static_cast<std::int32_t>(Be32(rect + 8)) != 0) {
                    return;  // only raw was asked for
                }
                pixels.resize(bytes);
                if (!ReadAll(pixels.data(), bytes)) {
                    return;
                }
            }
            if (rects > 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_updates.push_back(std::chrono::steady_clock::now());
            }
            if (!Request(true)) {
                return;
            }
        } else if (type == 1) {  // colour map entries
            std::uint8_t head[5];
            if (!ReadAll(head, 5)) {
                return;
            }
            pixels.resize(std::size_t{Be16(head + 3)} * 6);
            if (!ReadAll(pixels.data(), pixels.size())) {
                return;
            }
        } else if (type == 2) {  // bell
        } else if (type == 3) {  // cut text
            std::uint8_t head[7];
            if (!ReadAll(head, 7)) {
                return;
            }
            pixels.resize(Be32(head + 3));
            if (!ReadAll(pixels.data(), pixels.size())) {
                return;
            }
        } else {
            return;
        }
    }
}

void RfbClient::Stop() {
    m_bStop.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::vector<std::chrono::steady_clock::time_point> RfbClient::Updates() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_updates;
}
