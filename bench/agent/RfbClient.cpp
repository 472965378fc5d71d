/*
 * Speaks the client side of the RFB protocol over a loopback TCP socket. Start runs the handshake
 * on the caller's thread, asks for a first full update, then hands the socket to Loop on m_thread,
 * which reads one server message after another and answers each framebuffer update with the next
 * request. Incoming bytes pass through ReadAll, which counts them in m_nRead and watches m_bStop,
 * so the parsing helpers only have to return false to unwind. The update list is shared under
 * m_lock, and Stop joins the thread before it closes the socket.
 */
#include "RfbClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

namespace {

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
// Each byte is widened to 32 unsigned bits before its shift; as an int, a top byte of 0x80 or more
// would reach the sign bit. Bytes 0, 0, 1, 44 give 300.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

}  // namespace

RfbClient::~RfbClient() {
    Stop();
}

// Fills the whole buffer or returns false; a short recv moves p on and goes round again. Size 0
// succeeds without touching the socket.
bool RfbClient::ReadAll(void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        if (m_bStop.load()) {
            return false;
        }
        // Waiting in slices of 100 ms keeps recv from blocking on an idle server, so a Stop from
        // another thread is noticed on the next turn.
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
        m_nRead += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the unwanted bytes into a scratch buffer, so the stream stays in step and they still count
// in m_nRead. The buffer keeps its capacity between calls.
bool RfbClient::Skip(std::size_t size) {
    m_scratch.resize(size);
    return ReadAll(m_scratch.data(), size);
}

bool RfbClient::WriteAll(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // With MSG_NOSIGNAL a write to a closed connection returns an error; SIGPIPE would by
        // default end the whole process.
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

// Asks for the whole screen, from 0, 0, with sizes high byte first: width 1024 goes out as 4, 0.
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
        // Forgets the closed descriptor, so a later Stop cannot close that number again.
        m_fd = -1;
        // Checked only after a failed attempt, so even a zero timeout tries once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::uint8_t version[12];
    // From here on a failure returns with m_fd still open; Stop or the destructor closes it.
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
    // Security type 1 is "None": no challenge follows, only a four-byte result where 0 means
    // accepted.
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
    // The desktop name is of no use here but must be consumed, or its bytes would be taken for the
    // first server message.
    std::vector<std::uint8_t> name(Be32(init + 20));
    if (!ReadAll(name.data(), name.size())) {
        return false;
    }
    // SetPixelFormat: 32 bits, depth 24, little-endian true colour, 8 bits a
    // channel at 16, 8 and 0 (so Tight sends 3-byte pixels).
    const std::uint8_t format[20] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0};
    // SetEncodings: Tight, CopyRect, Raw, compression level 2 (-254), JPEG
    // quality 8 (-24).
    const std::int32_t list[] = {7, 1, 0, -254, -24};
    // Message type 2, a padding byte and the count, 5, in two bytes; then each encoding as a
    // big-endian 32-bit number. -254 goes out as FF FF FF 02.
    std::uint8_t encodings[4 + 4 * std::size(list)] = {2, 0, 0, std::size(list)};
    for (std::size_t i = 0; i < std::size(list); ++i) {
        const auto u = static_cast<std::uint32_t>(list[i]);
        for (int b = 0; b < 4; ++b) {
            encodings[4 + 4 * i + b] = static_cast<std::uint8_t>(u >> (24 - 8 * b));
        }
    }
    if (!WriteAll(format, sizeof format) || !WriteAll(encodings, sizeof encodings) ||
        !Request(false)) {
        return false;
    }
    // Started last: until now only the caller used the socket, m_nRead and m_scratch, and from
    // here Loop does, which is why they have no lock.
    m_thread = std::thread([this] {
        Loop();
        // A return without a stop request means a lost connection or unknown data. After Stop, a
        // failing read is expected and is not a failure.
        if (!m_bStop.load()) {
            m_bFailed.store(true);
        }
    });
    return true;
}

bool RfbClient::ReadCompactLength(std::size_t* length) {
    std::size_t value = 0;
    for (int i = 0; i < 3; ++i) {
        std::uint8_t b = 0;
        if (!ReadAll(&b, 1)) {
            return false;
        }
        // The third byte has no continuation flag and gives all 8 bits, so the largest length is
        // 4194303. For two bytes, AC 02 gives 44 + (2 << 7) = 300.
        if (i == 2) {
            value |= std::size_t{b} << 14;
            break;
        }
        value |= std::size_t{b & 0x7Fu} << (7 * i);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    *length = value;
    return true;
}

// Tight, one rectangle (pixels of 3 bytes, as asked):
//   control byte c: bits 0-3 reset zlib streams; c >> 4 is
//     8: fill, one pixel            9: JPEG, compact length, data
//     0-7: basic, stream (c >> 4) & 3; bit 6 set: a filter byte follows
//       (0 copy, 1 palette: count - 1, count pixels; 2 gradient)
//   basic data: fewer than 12 bytes raw, else compact length and zlib data.
bool RfbClient::ReadTight(int width, int height) {
    constexpr std::size_t kPixel = 3;
    std::uint8_t control = 0;
    if (!ReadAll(&control, 1)) {
        return false;
    }
    const int kind = control >> 4;
    if (kind == 8) {
        return Skip(kPixel);
    }
    std::size_t length = 0;
    if (kind == 9) {
        return ReadCompactLength(&length) && Skip(length);
    }
    if (kind > 9) {
        return false;
    }
    // Size before compression, needed because it decides below whether a length is sent at all.
    std::size_t raw = static_cast<std::size_t>(width) * height * kPixel;
    if ((kind & 4) != 0) {
        std::uint8_t filter = 0;
        if (!ReadAll(&filter, 1)) {
            return false;
        }
        if (filter == 1) {
            std::uint8_t count = 0;
            if (!ReadAll(&count, 1) || !Skip((std::size_t{count} + 1) * kPixel)) {
                return false;
            }
            // Two colours pack into one bit a pixel, each row padded to a byte; larger palettes
            // take one byte a pixel. A two-colour 10 x 4 rectangle has 2 * 4 = 8 bytes, so it
            // comes raw with no length.
            raw = count + 1 == 2 ? static_cast<std::size_t>((width + 7) / 8) * height
                                 : static_cast<std::size_t>(width) * height;
        } else if (filter > 2) {
            return false;
        }
    }
    if (raw < 12) {
        return Skip(raw);
    }
    return ReadCompactLength(&length) && Skip(length);
}

void RfbClient::Loop() {
    for (;;) {
        // Reset before the type byte, so that byte counts too: an update with one CopyRect
        // rectangle is 1 + 3 + 12 + 4 = 20 bytes.
        m_nRead = 0;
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
                const int w = Be16(rect + 4);
                const int h = Be16(rect + 6);
                const auto encoding = static_cast<std::int32_t>(Be32(rect + 8));
                // Stays false for an encoding not handled below: its data length is unknown, so
                // the next rectangle could not be found.
                bool ok = false;
                if (encoding == 7) {
                    ok = ReadTight(w, h);
                } else if (encoding == 1) {
                    ok = Skip(4);
                } else if (encoding == 0) {
                    ok = Skip(static_cast<std::size_t>(w) * h * 4);
                }
                if (!ok) {
                    return;
                }
            }
            // Timed once the last rectangle is read in full. An empty update is not recorded, yet
            // the next request still goes out, to keep updates coming.
            if (rects > 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_updates.push_back(Update{std::chrono::steady_clock::now(), m_nRead});
            }
            if (!Request(true)) {
                return;
            }
        } else if (type == 1) {  // colour map entries
            std::uint8_t head[5];
            if (!ReadAll(head, 5) || !Skip(std::size_t{Be16(head + 3)} * 6)) {
                return;
            }
        } else if (type == 2) {  // bell
        } else if (type == 3) {  // cut text
            std::uint8_t head[7];
            // The length follows three padding bytes.
            if (!ReadAll(head, 7) || !Skip(Be32(head + 3))) {
                return;
            }
        } else {
            return;
        }
    }
}

void RfbClient::Stop() {
    m_bStop.store(true);
    // The join must come before the close: Loop may still be polling m_fd. A second call finds
    // nothing to join or close.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::vector<RfbClient::Update> RfbClient::Updates() const {
    // Returns a copy made under the lock, so the caller can walk it while Loop appends.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_updates;
}
