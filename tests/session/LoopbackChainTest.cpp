// A long chain of screen messages from the frame source, written as raw
// framed bytes on a plain socket with random segmentation, received by the
// transport library on 127.0.0.1 and decoded back bit for bit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "session/FrameDecoder.h"
#include "session/ScreenFrameHeader.h"
#include "tests/session/SyntheticFrameSource.h"
#include "transport/Transport.h"

namespace {

// 64-bit FNV-1a: exclusive-or first, then multiply, with the product wrapping modulo 2^64. Keeping
// a hash per message avoids holding a thousand screens of 160 * 120 * 2 = 38400 bytes.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ data[i]) * 0x100000001b3ull;
    }
    return h;
}

// What the receiving side checks every message against.
struct Expected {
    std::vector<std::uint64_t> frameHashes;  // screen after message i
    std::vector<std::uint8_t> lastScreen;
};

// Shared between the transport's callback and the test body. lock guards the counters, closed and
// lastFrame, and changed is signalled after each update. The decoder is used outside the lock and
// only from OnEvent, so this relies on the calls for received messages not overlapping.
struct Receiver {
    const Expected* expected = nullptr;
    CFrameDecoder decoder;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t received = 0;
    std::size_t mismatches = 0;
    // SIZE_MAX means no mismatch so far, and lets std::min in OnEvent keep the lowest index
    // without a special first case.
    std::size_t firstMismatch = SIZE_MAX;
    bool closed = false;
    std::vector<std::uint8_t> lastFrame;
};

// Nothing to set up per connection: the one Receiver reaches OnEvent through the user pointer
// given to RCOpenPort.
int OnAccept(CRCPort*, std::uint32_t, void*) {
    return 0;
}

int OnEvent(std::uint32_t, std::uint32_t event, void* user, const void* data, std::int32_t length) {
    auto* receiver = static_cast<Receiver*>(user);
    if (event == RCE_RECEIVED) {
        ScreenMessageInfo info;
        // Decoding happens before the lock is taken, so the waiting test thread is not held up by
        // it. The decoder keeps the screen from message to message, so messages have to be decoded
        // in the order they were sent.
        FrameDecodeResult result =
            receiver->decoder.Decode(data, static_cast<std::size_t>(length), &info, nullptr);
        std::lock_guard<std::mutex> guard(receiver->lock);
        // A message counts even when it fails to decode, so a bad one ends up in mismatches
        // instead of leaving the test to wait for its timeout.
        const std::size_t index = receiver->received++;
        // The order of the conditions matters: the reconstruction is hashed only after a
        // successful decode, and the index is checked before it is used on frameHashes. Frame
        // numbers start at 1, so index 0 must carry dwFrameNo 1.
        bool good = result == FrameDecodeResult::kOk &&
                    info.header.dwFrameNo == static_cast<std::uint32_t>(index + 1) &&
                    index < receiver->expected->frameHashes.size() &&
                    Fnv1a(receiver->decoder.Reconstruction(), receiver->decoder.FrameSize()) ==
                        receiver->expected->frameHashes[index];
        if (!good) {
            ++receiver->mismatches;
            receiver->firstMismatch = std::min(receiver->firstMismatch, index);
        }
        // Only the last expected message (index 999 of 1000) has its screen copied, for a
        // comparison of the bytes themselves besides the hashes.
        if (index + 1 == receiver->expected->frameHashes.size()) {
            receiver->lastFrame.assign(
                receiver->decoder.Reconstruction(),
                receiver->decoder.Reconstruction() + receiver->decoder.FrameSize());
        }
        receiver->changed.notify_all();
    } else if (event == RCE_CLOSED) {
        std::lock_guard<std::mutex> guard(receiver->lock);
        // Also ends the wait for messages, so a connection that breaks early fails the test at
        // once and not after 60 seconds.
        receiver->closed = true;
        receiver->changed.notify_all();
    }
    return 0;
}

// Encodes at least messageCount changed screens into one framed byte stream.
std::vector<std::uint8_t> EncodeStream(std::size_t messageCount, Expected* expected) {
    std::int32_t width = 160;
    std::int32_t height = 120;
    CSyntheticFrameSource source(width, height);
    // The seed is fixed, so the stream is the same in every run; only its segmentation and the
    // port vary.
    CScreenPainter painter(2024);
    painter.Desktop(source.Screen(), width, height);
    EXPECT_TRUE(source.StartCapture());
    std::vector<std::uint8_t> stream;
    std::size_t step = 0;
    // Counts messages, not steps: a step without a change yields no message and goes round again,
    // so more than messageCount steps are needed.
    while (expected->frameHashes.size() < messageCount) {
        ++step;
        if (step % 97 == 0) {
            // The device turns its screen: same frame size, same chain.
            std::swap(width, height);
            // The painter and the source must agree on the row length, so the swapped values go to
            // both. 160 x 120 and 120 x 160 both take 38400 bytes, which lets the chain go on
            // against the same previous capture.
            source.SetScreenSize(width, height);
            painter.Change(source.Screen(), width, height);
        } else if (step % 13 == 0) {
            // Nothing changes this time: no message.
        } else if (step > 1) {
            // Step 1 does not come here, so the first message carries the desktop just as it was
            // painted.
            painter.Change(source.Screen(), width, height);
        }
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        if (!source.NextFrame(&message, &length)) {
            continue;
        }
        const std::uint32_t n = static_cast<std::uint32_t>(length);
        // The length goes in front, low byte first, and does not count its own 4 bytes: a message
        // of 1500 bytes (0x5DC) is preceded by DC 05 00 00.
        const std::uint8_t prefix[4] = {
            static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
        stream.insert(stream.end(), prefix, prefix + 4);
        stream.insert(stream.end(), message, message + length);
        // Hashed before the next step changes the screen and only when a message was made, so
        // entry i belongs to message i.
        expected->frameHashes.push_back(Fnv1a(source.Screen().data(), source.Screen().size()));
    }
    expected->lastScreen = source.Screen();
    return stream;
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the whole test
        // program.
        ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Writes the stream in pieces: runs of 1-byte writes, random chunks, and
// large writes that carry several messages at once.
bool SendSegmented(int fd, const std::vector<std::uint8_t>& stream, std::mt19937& random) {
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t left = stream.size() - at;
        // Whichever case is drawn takes at least 1 and at most left bytes, so the loop always
        // advances and never reads past the stream.
        switch (random() % 3) {
            case 0: {
                // 1 to 48 writes of a single byte, which can split even the 4-byte length prefix.
                std::size_t run = std::min<std::size_t>(left, 1 + random() % 48);
                for (std::size_t i = 0; i < run; ++i) {
                    if (!SendAll(fd, stream.data() + at + i, 1)) {
                        return false;
                    }
                }
                at += run;
                break;
            }
            case 1: {
                std::size_t chunk = std::min<std::size_t>(left, 1 + random() % 5000);
                if (!SendAll(fd, stream.data() + at, chunk)) {
                    return false;
                }
                at += chunk;
                break;
            }
            default: {
                // 65536 to 327679 bytes, or whatever is left, so that one write can hold the end
                // of one message, several whole ones and the start of another.
                std::size_t chunk = std::min<std::size_t>(left, 65536 + random() % 262144);
                if (!SendAll(fd, stream.data() + at, chunk)) {
                    return false;
                }
                at += chunk;
                break;
            }
        }
    }
    return true;
}

TEST(LoopbackChainTest, AThousandMessagesWithRandomSegmentationDecodeBitExact) {
    Expected expected;
    const std::vector<std::uint8_t> stream = EncodeStream(1000, &expected);
    ASSERT_EQ(expected.frameHashes.size(), 1000u);

    ASSERT_EQ(RCStartup(), RC_OK);
    Receiver receiver;
    receiver.expected = &expected;
    CRCPort* port = nullptr;
    int portNumber = 0;
    // Seeded with the process id, so that test programs running at the same time tend to try
    // different ports.
    std::mt19937 random(static_cast<std::uint32_t>(::getpid()));
    // A port from 20000 to 49999 may already be in use, so up to 50 are tried. The loop goes by
    // port, which is why a failed open sets it back to null.
    for (int attempt = 0; attempt < 50 && port == nullptr; ++attempt) {
        portNumber = 20000 + static_cast<int>(random() % 30000);
        if (RCOpenPort(&port, "127.0.0.1", portNumber, OnAccept, nullptr, OnEvent, &receiver) !=
            RC_OK) {
            port = nullptr;
        }
    }
    ASSERT_NE(port, nullptr);

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Turns off Nagle's algorithm, which would otherwise gather the 1-byte writes into larger
    // segments and lose much of the segmentation under test.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(portNumber));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Only an EXPECT, so that after a failed send the checks below still tell how many messages
    // arrived and where the first mismatch was.
    EXPECT_TRUE(SendSegmented(fd, stream, random));
    {
        std::unique_lock<std::mutex> guard(receiver.lock);
        // The condition is tested before sleeping and after each wake-up, so messages that arrived
        // during the sending are not missed.
        receiver.changed.wait_for(guard, std::chrono::seconds(60), [&] {
            return receiver.received >= expected.frameHashes.size() || receiver.closed;
        });
        EXPECT_EQ(receiver.received, expected.frameHashes.size());
        EXPECT_EQ(receiver.mismatches, 0u)
            << "first mismatch at message " << receiver.firstMismatch;
        EXPECT_EQ(receiver.lastFrame, expected.lastScreen);
    }
    ::close(fd);
    {
        std::unique_lock<std::mutex> guard(receiver.lock);
        // Closing the client socket has to bring RCE_CLOSED to the callback while the port is
        // still open.
        EXPECT_TRUE(receiver.changed.wait_for(guard, std::chrono::seconds(10),
                                              [&] { return receiver.closed; }));
    }
    // The port holds pointers to receiver, and through it to expected, both locals of this test,
    // so it is closed before they go out of scope.
    EXPECT_EQ(RCClosePort(port), RC_OK);
    EXPECT_EQ(RCCleanup(), RC_OK);
}

}  // namespace
