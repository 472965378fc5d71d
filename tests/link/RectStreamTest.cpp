// The rectangle stream between our agent and our viewer, and each of them
// against a peer that knows only the screen stream. The peers of the tests
// are written from the byte tables of the screen message, the input event
// and the rectangle stream (README, "Changed rectangles only"); their LZO1X
// is liblzo2's, not ours.
#include <arpa/inet.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "AgentTestSupport.h"
#include "IntakeHarness.h"
#include "agent/SessionThread.h"
#include "session/FrameSource.h"
#include "session/RectMessage.h"
#include "session/ScreenFrameHeader.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "transport/Transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::WaitUntil;

// ------------------------------------------------------------ byte tables

void Put16(std::uint8_t* m, std::uint16_t v) {
    // The low byte is stored first whatever the byte order of the host, so 0x1234 becomes 34 12.
    // The caller must supply two writable bytes.
    m[0] = static_cast<std::uint8_t>(v);
    m[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* m, std::uint32_t v) {
    // Byte i takes bits 8*i to 8*i+7, the reverse of Get32, so a value written here reads back
    // unchanged.
    for (int i = 0; i < 4; ++i) {
        m[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
std::uint16_t Get16(const std::uint8_t* m) {
    return static_cast<std::uint16_t>(m[0] | (m[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* m) {
    // Each byte is widened to unsigned before its shift. As a plain int, a top byte of 0x80 or
    // more shifted left by 24 would run into the sign bit.
    return static_cast<std::uint32_t>(m[0]) | (static_cast<std::uint32_t>(m[1]) << 8) |
           (static_cast<std::uint32_t>(m[2]) << 16) | (static_cast<std::uint32_t>(m[3]) << 24);
}

// The two markers differ only in their last byte and stand in different places: the offer inside a
// screen message at byte 35, the mark at byte 0 of a rectangle message, where a screen message has
// its number. The first four bytes are therefore enough to tell the two kinds of message apart.
const std::uint8_t kOffer[4] = {0x56, 0x58, 0x52, 0x01};
const std::uint8_t kMark[4] = {0x56, 0x58, 0x52, 0x02};

std::vector<std::uint8_t> Lzo1x1(const std::vector<std::uint8_t>& data) {
    // One work area serves all calls, so two threads must not compress at the same time.
    static std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
    // The compressor is given no capacity for its output, so the buffer must hold the worst case,
    // in which the data grows. For a random 64 x 48 frame that is 6144 + 384 + 67 = 6595 bytes.
    // The vector is cut to the real length afterwards.
    std::vector<std::uint8_t> out(data.size() + data.size() / 16 + 64 + 3);
    lzo_uint length = 0;
    lzo1x_1_compress(data.data(), data.size(), out.data(), &length, work.data());
    out.resize(length);
    return out;
}

// A screen message as the screen stream's agent writes it: number no, a
// width x height screen at 16 bits 5-5-5, the difference LZO1X-1
// compressed; with offer, bytes 35..38 carry the offer.
std::vector<std::uint8_t> ScreenMessage(std::uint32_t no, std::uint16_t width, std::uint16_t height,
                                        const std::vector<std::uint8_t>& difference,
                                        bool offer = false) {
    // The difference is the exclusive-or with the picture the receiver already holds. For message
    // 1 that picture is all zeros, so callers pass the frame itself.
    const std::vector<std::uint8_t> packed = Lzo1x1(difference);
    // The header starts as zeros and only the fields below are filled in, which leaves every
    // reserved byte 0.
    std::vector<std::uint8_t> m(1110 + packed.size(), 0);
    Put32(&m[0], no);
    Put32(&m[8], static_cast<std::uint32_t>(packed.size()));
    Put16(&m[12], 16);
    Put32(&m[14], 2);
    Put32(&m[18], 1);
    Put16(&m[22], width);
    Put16(&m[24], height);
    // The offer uses bytes that are otherwise reserved. It changes neither the payload nor the
    // other fields, so the picture decodes the same with it or without it.
    if (offer) {
        std::memcpy(&m[35], kOffer, 4);
    }
    std::copy(packed.begin(), packed.end(), m.begin() + 1110);
    return m;
}

// The methods of a rectangle.
constexpr std::uint8_t kStored = 0;
constexpr std::uint8_t kLzo = 1;
constexpr std::uint8_t kSolid = 2;
// The method numbers also index the four counters of the differential test, so a further method
// needs a larger array there.
constexpr std::uint8_t kPieces = 3;

// Positions and sizes are in pixels, and row counts in memory order, bottom row first. Nothing
// here checks the rectangle against the frame, so the caller must keep it inside or RectMessageOf
// takes the wrong pixels.
struct TableRect {
    std::uint16_t x, row, width, height;
    std::uint8_t method;
};

// The payload of method 3 for a rectangle of width x height pixels
// (pixels: its difference): one piece for every run of one nonzero value in
// a row, fields of one byte (the rectangle at most 256 x 256).
std::vector<std::uint8_t> PiecesOf(const std::vector<std::uint8_t>& pixels, int width, int height) {
    // The first two bytes are kept free for the number of pieces, which is known only once all
    // rows have been walked.
    std::vector<std::uint8_t> p(2, 0);
    std::uint16_t count = 0;
    for (int j = 0; j < height; ++j) {
        int i = 0;
        while (i < width) {
            // Runs end at the row's end, so a piece never spans two rows. A row of values 5 5 0 7
            // gives a piece at column 0 with width byte 1 and one at column 3 with width byte 0:
            // two pieces, 2 + 2 * 6 = 14 bytes with the count.
            const std::uint16_t v = Get16(&pixels[(static_cast<std::size_t>(j) * width + i) * 2]);
            int end = i + 1;
            while (end < width &&
                   Get16(&pixels[(static_cast<std::size_t>(j) * width + end) * 2]) == v) {
                ++end;
            }
            // A run of zeros needs no piece, because exclusive-or with 0 leaves the pixels as they
            // are.
            if (v != 0) {
                // The width is stored less one, so that one byte covers 1 to 256 pixels: a single
                // pixel is written as 0, a full row of 256 as 255.
                const std::uint8_t piece[6] = {
                    static_cast<std::uint8_t>(i),           static_cast<std::uint8_t>(j),
                    static_cast<std::uint8_t>(end - i - 1), 0,
                    static_cast<std::uint8_t>(v),           static_cast<std::uint8_t>(v >> 8)};
                p.insert(p.end(), piece, piece + 6);
                ++count;
            }
            // Continuing from the end of the run, whether or not it was written, makes each pixel
            // belong to exactly one run.
            i = end;
        }
    }
    Put16(p.data(), count);
    return p;
}

// A rectangle message: each rectangle's difference taken from the
// frame-sized difference (rows of width pixels, memory order). A solid
// rectangle's difference must be one value.
std::vector<std::uint8_t> RectMessageOf(std::uint32_t no, std::uint16_t width, std::uint16_t height,
                                        const std::vector<std::uint8_t>& difference,
                                        const std::vector<TableRect>& rects) {
    // The header takes 14 bytes: mark at 0, number at 4, width at 8, height at 10, count at 12.
    // The x of the first rectangle is therefore at byte 14, which the malformed-message test
    // relies on.
    std::vector<std::uint8_t> m(14, 0);
    std::memcpy(&m[0], kMark, 4);
    Put32(&m[4], no);
    Put16(&m[8], width);
    Put16(&m[10], height);
    Put16(&m[12], static_cast<std::uint16_t>(rects.size()));
    for (const TableRect& r : rects) {
        std::vector<std::uint8_t> pixels;
        for (int j = 0; j < r.height; ++j) {
            // The rows are gathered without the rest of the frame between them. For {2, 40, 6, 3}
            // in a frame 64 wide, the first row starts at (40 * 64 + 2) * 2 = 5124, and three rows
            // of 12 bytes make 36 bytes of pixels.
            const std::size_t at = ((r.row + j) * std::size_t{width} + r.x) * 2;
            pixels.insert(pixels.end(), difference.begin() + static_cast<std::ptrdiff_t>(at),
                          difference.begin() + static_cast<std::ptrdiff_t>(at + r.width * 2));
        }
        // The pixels as they are form the payload of kStored; the other methods replace it below.
        std::vector<std::uint8_t> payload = pixels;
        if (r.method == kLzo) {
            payload = Lzo1x1(pixels);
        } else if (r.method == kSolid) {
            // k % 2 compares low bytes with the first low byte and high bytes with the first high
            // byte. EXPECT is used because ASSERT cannot return from a function with a result: a
            // mismatch fails the test, but the message is still built.
            for (std::size_t k = 2; k < pixels.size(); ++k) {
                EXPECT_EQ(pixels[k], pixels[k % 2]) << "not one value";
            }
            payload.resize(2);
        } else if (r.method == kPieces) {
            payload = PiecesOf(pixels, r.width, r.height);
        }
        // Each rectangle has a 13-byte head: four 16-bit fields, the method at 8 and the payload
        // size at 9. The size lets a reader step to the next rectangle whatever the method; a
        // stored 6 x 3 rectangle takes 13 + 36 = 49 bytes.
        std::uint8_t head[13];
        Put16(head, r.x);
        Put16(head + 2, r.row);
        Put16(head + 4, r.width);
        Put16(head + 6, r.height);
        head[8] = r.method;
        Put32(head + 9, static_cast<std::uint32_t>(payload.size()));
        m.insert(m.end(), head, head + 13);
        m.insert(m.end(), payload.begin(), payload.end());
    }
    return m;
}

// The 52-byte records of the rectangle stream: kind 1 answer, 2 shown.
bool IsControl(const std::vector<std::uint8_t>& body, std::uint32_t kind, std::uint32_t no) {
    // The size is tested first, so the reads at fixed offsets after it stay within the body.
    if (body.size() != 52 || Get32(&body[0]) != 52 || Get16(&body[4]) != 0x5856 ||
        Get32(&body[8]) != kind || Get32(&body[20]) != no) {
        return false;
    }
    // Bytes 0 to 5 were compared above, and the kind and the number are skipped here. Any other
    // byte that is not 0 makes the record fail.
    for (std::size_t i = 6; i < 52; ++i) {
        if ((i >= 8 && i < 12) || (i >= 20 && i < 24)) {
            continue;
        }
        if (body[i] != 0) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> Xor(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
    // Both inputs must have the same length, since b is read up to the size of a. Exclusive-or
    // undoes itself: applying the result to b gives a again, which is how the receiver gets the
    // new frame from the old one.
    std::vector<std::uint8_t> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        d[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
    }
    return d;
}

std::vector<std::uint8_t> RandomFrame(std::mt19937& random, int width, int height) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(width) * height * 2);
    for (auto& b : f) {
        // All 16 bits of a pixel become random, including the top one that 5-5-5 does not use.
        // Shows ignores that bit, while a comparison of raw frames does not.
        b = static_cast<std::uint8_t>(random());
    }
    return f;
}

// Paints a w x h block of frame (memory rows) with one random colour.
void PaintBlock(std::vector<std::uint8_t>& frame, int width, int x, int row, int w, int h,
                std::uint16_t colour) {
    // The block is not clipped, so callers must keep x + w within the width and row + j within the
    // frame.
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            Put16(&frame[((row + j) * static_cast<std::size_t>(width) + x + i) * 2], colour);
        }
    }
}

// Whether image (24 bits, bottom row first, unturned) shows frame (16-bit
// 5-5-5 rows, bottom row first), pixel for pixel.
::testing::AssertionResult Shows(const imagekit::Image& image,
                                 const std::vector<std::uint8_t>& frame, int width, int height) {
    // The size is checked before any pixel is read. A picture that is missing or still has another
    // size counts as not shown yet, which lets the tests poll this function.
    if (!image.IsValid() || image.GetWidth() != width || image.GetHeight() != height) {
        return ::testing::AssertionFailure() << "no picture of the size";
    }
    for (int row = 0; row < height; ++row) {
        // Rows are stepped by GetEffWidth, not by width * 3, since a row in memory may be longer
        // than its pixels.
        const std::uint8_t* line =
            image.GetBits() + static_cast<std::size_t>(row) * image.GetEffWidth();
        for (int x = 0; x < width; ++x) {
            const std::uint16_t v = Get16(&frame[(static_cast<std::size_t>(row) * width + x) * 2]);
            // Each 5-bit part moves to the top of its byte, with the low three bits 0. The value
            // 0x7C1F, full red and full blue, gives b = 0xF8, g = 0x00 and r = 0xF8; the image
            // holds them in the order b, g, r.
            const std::uint8_t b = static_cast<std::uint8_t>((v << 3) & 0xF8);
            const std::uint8_t g = static_cast<std::uint8_t>((v >> 2) & 0xF8);
            const std::uint8_t r = static_cast<std::uint8_t>((v >> 7) & 0xF8);
            if (line[x * 3] != b || line[x * 3 + 1] != g || line[x * 3 + 2] != r) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << row << " differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------- a screen-stream viewer

// A listener on 127.0.0.1 that reads framed bodies (4-byte little-endian
// length, then the body) from the one agent it accepts and can answer it.
class TableViewer {
public:
    ~TableViewer() {
        if (m_client >= 0) {
            ::close(m_client);
        }
        if (m_listen >= 0) {
            ::close(m_listen);
        }
    }
    bool Open() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The address is zeroed, so the port is 0 and the system picks a free one. getsockname
        // then writes the chosen port back into the same structure, and tests need no fixed port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The conditions run in this order and stop at the first failure, so a failed socket is
        // never bound. A descriptor opened before a later failure is left to the destructor.
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            return false;
        }
        m_nPort = ntohs(a.sin_port);
        return true;
    }
    int Port() const { return m_nPort; }
    bool Accept(std::chrono::milliseconds timeout = test_support::kWait) {
        if (m_client >= 0) {
            ::close(m_client);
        }
        pollfd p{m_listen, POLLIN, 0};
        // accept alone would block for good if no agent came. poll bounds the wait and returns 1
        // only when the listener has something to report.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        m_client = ::accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }
    bool Read(std::vector<std::uint8_t>* body,
              std::chrono::milliseconds timeout = test_support::kWait) {
        std::uint8_t prefix[4];
        // The prefix and the body each get the full timeout, so one call can take up to twice as
        // long. A body of length 0 succeeds at once. After a failure the contents of body must not
        // be used.
        if (!ReadExact(prefix, 4, timeout)) {
            return false;
        }
        body->resize(Get32(prefix));
        return ReadExact(body->data(), body->size(), timeout);
    }
    bool Send(const std::vector<std::uint8_t>& body) {
        std::vector<std::uint8_t> m(4);
        Put32(m.data(), static_cast<std::uint32_t>(body.size()));
        m.insert(m.end(), body.begin(), body.end());
        // Prefix and body go out in one call, and a partial send counts as failure. MSG_NOSIGNAL
        // turns a send to a closed connection into an error; otherwise the signal could end the
        // whole test program.
        return ::send(m_client, m.data(), m.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m.size());
    }
    void CloseClient() {
        if (m_client >= 0) {
            ::close(m_client);
            m_client = -1;
        }
    }

private:
    bool ReadExact(std::uint8_t* to, std::size_t size, std::chrono::milliseconds timeout) {
        // The deadline covers all of the bytes together, so a peer that sends one byte at a time
        // cannot stretch the wait.
        const auto end = Clock::now() + timeout;
        std::size_t got = 0;
        while (got < size) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd p{m_client, POLLIN, 0};
            // The remaining time is tested before poll is called, because poll takes a negative
            // timeout as waiting without limit.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) {
                return false;
            }
            const ssize_t n = ::recv(m_client, to + got, size - got, 0);
            // A result of 0 means the peer closed and a negative one means an error. Either way
            // the rest of the message will not come.
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    int m_listen = -1;
    int m_client = -1;
    int m_nPort = 0;
};

// The screen stream's decoding, from the byte table: header fields, then
// the payload through liblzo2's safe decompressor, exclusive-or into the
// frame. Also checks that every reserved byte but the offer's is 0.
::testing::AssertionResult DecodeScreenMessage(const std::vector<std::uint8_t>& m,
                                               std::vector<std::uint8_t>* frame, std::uint32_t* no,
                                               bool* offered) {
    // The header is 1110 bytes, so this check covers every fixed offset read below.
    if (m.size() < 1110) {
        return ::testing::AssertionFailure() << "body of " << m.size() << " bytes";
    }
    const std::uint32_t size = Get32(&m[8]);
    // The payload must fill the body exactly: a missing byte and a surplus one both fail. The size
    // is widened before the addition.
    if (1110 + std::size_t{size} != m.size() || Get16(&m[12]) != 16 || Get32(&m[14]) != 2 ||
        Get32(&m[18]) != 1 || Get32(&m[30]) != 0 || m[34] != 0) {
        return ::testing::AssertionFailure() << "header fields";
    }
    for (std::size_t i = 4; i < 8; ++i) {
        if (m[i] != 0) {
            return ::testing::AssertionFailure() << "reserved byte " << i;
        }
    }
    for (std::size_t i = 26; i < 30; ++i) {
        if (m[i] != 0) {
            return ::testing::AssertionFailure() << "reserved byte " << i;
        }
    }
    *offered = std::memcmp(&m[35], kOffer, 4) == 0;
    // Without the offer the check starts at byte 35, so a damaged offer is reported as a nonzero
    // reserved byte. The range runs on to byte 1109, so a message that carries a link token does
    // not pass either.
    for (std::size_t i = *offered ? 39 : 35; i < 1110; ++i) {
        if (m[i] != 0) {
            return ::testing::AssertionFailure() << "reserved byte " << i;
        }
    }
    const std::size_t frameSize = std::size_t{Get16(&m[22])} * Get16(&m[24]) * 2;
    // The frame keeps its contents between calls, since each message holds only the difference
    // from the one before. Callers start with zeros and pass the same vector for every message,
    // skipping none.
    frame->resize(frameSize);
    // The buffer is larger than a frame, so a payload that is somewhat too long shows up as a
    // wrong length. produced goes in as the capacity and comes back as the number of bytes
    // written.
    std::vector<std::uint8_t> difference(frameSize + frameSize / 64 + 1024);
    lzo_uint produced = difference.size();
    if (lzo1x_decompress_safe(&m[1110], size, difference.data(), &produced, nullptr) != LZO_E_OK ||
        produced != frameSize) {
        return ::testing::AssertionFailure() << "payload does not decompress to the frame";
    }
    // The picture is changed only after the payload has proved complete, so a failed message
    // leaves no half-applied difference behind.
    for (std::size_t i = 0; i < frameSize; ++i) {
        (*frame)[i] ^= difference[i];
    }
    *no = Get32(&m[0]);
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------ the agent's screen

// A 16-bit screen the test paints while the session thread captures it.
class PaintedScreen : public CFrameSource {
public:
    PaintedScreen(int width, int height)
        : m_width(width),
          m_height(height),
          m_pixels(static_cast<std::size_t>(width) * height * 2) {}
    void Set(const std::vector<std::uint8_t>& pixels) {
        // The lock is shared with CaptureScreen, so the session thread copies either the old
        // picture or the new one, never a mix. The new pixels must have the size given to the
        // constructor, because the capture copies as many bytes as the vector holds.
        std::lock_guard<std::mutex> lock(m_lock);
        m_pixels = pixels;
    }

protected:
    bool CaptureScreen() override {
        // The size fields are set before anything is written to the current frame. The lock is
        // taken only for the copy, the one step that touches pixels shared with the test.
        QueryScreen();
        SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height),
                         16, kPixelFormat555, 0);
        std::lock_guard<std::mutex> lock(m_lock);
        std::memcpy(CurrentFrame(), m_pixels.data(), m_pixels.size());
        return true;
    }
    std::int32_t QueryScreen() override {
        m_nWidth = m_width;
        m_nHeight = m_height;
        m_nBitsPerPixel = 16;
        // This is the size of a frame in bytes with no padding between rows: 64 x 48 gives 6144.
        return m_width * m_height * 2;
    }

private:
    int m_width;
    int m_height;
    std::mutex m_lock;
    std::vector<std::uint8_t> m_pixels;
};

// Starts the transport before each test that uses connections and cleans it up afterwards, one
// call for one. The differential test hands messages over in memory and does without this fixture.
class RectStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), 0); }
    void TearDown() override { RCCleanup(); }
};

// ----------------------------------------------------------------- tests

TEST_F(RectStreamTest, AScreenStreamAgentIsNeverAnsweredAndIsShownPixelForPixel) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(viewer.Port()));
    // The fixed seed makes every run paint the same pictures, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> previous(64 * 48 * 2, 0);
    for (std::uint32_t no = 1; no <= 3; ++no) {
        // Message 1 carries a whole random picture; each later one differs by a 9 x 4 block,
        // placed at (6, 10) for message 2 and at (9, 15) for message 3.
        std::vector<std::uint8_t> frame = no == 1 ? RandomFrame(random, 64, 48) : previous;
        if (no > 1) {
            PaintBlock(frame, 64, 3 * no, 5 * no, 9, 4, static_cast<std::uint16_t>(random()));
        }
        ASSERT_TRUE(peer.SendMessage(ScreenMessage(no, 64, 48, Xor(frame, previous))));
        // Waiting for each picture before sending the next proves every message separately.
        // Otherwise a wrong picture in between could go unnoticed.
        ASSERT_TRUE(WaitUntil([&] { return Shows(viewer.DisplayImage(), frame, 64, 48); }));
        previous = frame;
    }
    // The first body the agent receives is the input event: nothing of the
    // rectangle stream came before it.
    bool forwarded = false;
    // The input is forwarded from the UI loop. The last argument packs 10 into the low half and 20
    // into the high half.
    viewer.Ui().Run([&] { forwarded = viewer.Link().ForwardInput(0x0201, 1, (20 << 16) | 10); });
    ASSERT_TRUE(forwarded);
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(peer.ReadMessage(&body));
    ASSERT_EQ(body.size(), 52u);
    EXPECT_EQ(Get32(&body[0]), 52u);
    // A record of the rectangle stream has 0x5856 in this field, as IsControl demands, so the
    // value 1 shows that this body is not one of them.
    EXPECT_EQ(Get16(&body[4]), 1u);
    EXPECT_EQ(Get32(&body[16]), 0x0201u);
    EXPECT_EQ(viewer.Trace().CountPrefix("DisplayRects"), 0);
}

// Message 1 carries the offer and gets one answer with its number. From then on each frame is told
// as shown under its own number, whether it came as rectangles or as a screen message, and a
// repeated offer gets no second answer. Both kinds of message share one numbering.
TEST_F(RectStreamTest, AnOfferIsAnsweredOnceAndRectanglesAreShownAndTold) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(viewer.Port()));
    std::mt19937 random(11);
    std::vector<std::uint8_t> frame = RandomFrame(random, 64, 48);
    ASSERT_TRUE(peer.SendMessage(ScreenMessage(1, 64, 48, frame, true)));
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_TRUE(IsControl(body, 1, 1));
    ASSERT_TRUE(WaitUntil([&] { return Shows(viewer.DisplayImage(), frame, 64, 48); }));

    // Two separated changes, one stored and one compressed, then one of
    // three, then one of each other method.
    std::uint32_t no = 2;
    // The order of the cases matters. The third one reuses {2, 40, 6, 3} and {50, 1, 10, 5}, which
    // the first painted in one colour and the second leaves alone. Only over one colour is the
    // difference a single value, as kSolid requires.
    const std::vector<std::vector<TableRect>> cases = {
        {{2, 40, 6, 3, kStored}, {50, 1, 10, 5, kLzo}},
        {{0, 0, 64, 1, kLzo}, {10, 20, 1, 1, kStored}, {63, 47, 1, 1, kLzo}},
        // Painted over blocks of one colour: one value; the pieces over one
        // colour (one piece a row) and over the random picture (many).
        {{2, 40, 6, 3, kSolid}, {50, 1, 10, 5, kPieces}, {0, 10, 64, 2, kPieces}},
    };
    for (const auto& rects : cases) {
        std::vector<std::uint8_t> next = frame;
        for (const TableRect& r : rects) {
            PaintBlock(next, 64, r.x, r.row, r.width, r.height,
                       static_cast<std::uint16_t>(random()));
        }
        ASSERT_TRUE(peer.SendMessage(RectMessageOf(no, 64, 48, Xor(next, frame), rects)));
        // One record is read for every message sent. If one were left unread, the next comparison
        // would meet the number of an earlier frame.
        ASSERT_TRUE(peer.ReadMessage(&body));
        EXPECT_TRUE(IsControl(body, 2, no));
        ASSERT_TRUE(WaitUntil([&] { return Shows(viewer.DisplayImage(), next, 64, 48); }));
        frame = next;
        ++no;
    }
    // A screen message on the answered connection still decodes (and is told
    // as shown, not answered again).
    std::vector<std::uint8_t> next = RandomFrame(random, 64, 48);
    ASSERT_TRUE(peer.SendMessage(ScreenMessage(no, 64, 48, Xor(next, frame), true)));
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_TRUE(IsControl(body, 2, no));
    ASSERT_TRUE(WaitUntil([&] { return Shows(viewer.DisplayImage(), next, 64, 48); }));
    // The three cases account for the three entries; the two screen messages add none.
    EXPECT_EQ(viewer.Trace().CountPrefix("DisplayRects"), 3);
}

TEST_F(RectStreamTest, AMalformedRectangleMessageEndsTheConnection) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(viewer.Port()));
    std::vector<std::uint8_t> frame(16 * 8 * 2, 0x11);
    ASSERT_TRUE(peer.SendMessage(ScreenMessage(1, 16, 8, frame, true)));
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(peer.ReadMessage(&body));
    ASSERT_TRUE(IsControl(body, 1, 1));
    // A rectangle past the frame's right edge.
    std::vector<std::uint8_t> bad =
        RectMessageOf(2, 16, 8, std::vector<std::uint8_t>(16 * 8 * 2, 1), {{8, 0, 8, 2, kStored}});
    // Byte 14 is the x of the only rectangle. Raising it from 8 to 9 makes the right edge 9 + 8 =
    // 17 in a frame 16 wide. Everything else stays valid, so the connection can end only because
    // of this field.
    Put16(&bad[14], 9);
    ASSERT_TRUE(peer.SendMessage(bad));
    EXPECT_TRUE(peer.WaitClosedByViewer());
}

TEST_F(RectStreamTest, OurAgentSpeaksTheScreenStreamToAViewerThatNeverAnswers) {
    TableViewer tableViewer;
    ASSERT_TRUE(tableViewer.Open());
    PaintedScreen screen(64, 48);
    std::mt19937 random(3);
    std::vector<std::uint8_t> pixels = RandomFrame(random, 64, 48);
    screen.Set(pixels);
    agent_test::RecordingInput input;
    agent_test::StatusLog log;
    // The session is declared after the screen and the input it is given, so a failed assertion
    // that leaves the test early destroys the session before them.
    CSessionThread session(screen, input, tableViewer.Port());
    session.StartRun(log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(tableViewer.Accept());
    // The decoded picture starts as zeros, as on any new connection, and is carried through all
    // messages of the test.
    std::vector<std::uint8_t> frame(64 * 48 * 2, 0);
    std::vector<Clock::time_point> arrivals;
    std::uint32_t expectedNo = 1;
    for (int change = 0; change < 4; ++change) {
        // Each change is waited for through the stream: it arrives as a
        // screen message numbered in order, offered, decoding to the screen.
        std::vector<std::uint8_t> body;
        // A message may still show the screen from before the last change, so the loop reads until
        // the decoded frame matches. Every message on the way is decoded too, since the next
        // difference builds on it.
        for (;;) {
            ASSERT_TRUE(tableViewer.Read(&body));
            arrivals.push_back(Clock::now());
            std::uint32_t no = 0;
            bool offered = false;
            ASSERT_TRUE(DecodeScreenMessage(body, &frame, &no, &offered));
            EXPECT_EQ(no, expectedNo++);
            EXPECT_TRUE(offered);
            if (frame == pixels) {
                break;
            }
        }
        // The blocks are 20 x 7 and move from (0, 0) to (12, 9). The one painted on the last pass
        // is not waited for.
        PaintBlock(pixels, 64, 4 * change, 3 * change, 20, 7, static_cast<std::uint16_t>(random()));
        screen.Set(pixels);
    }
    // The screen stream's pacing: about 200 ms from one message to the next.
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        // Only a lower bound is tested, because a busy machine can delay messages at will. The 50
        // ms below the nominal interval absorb uneven arrival times.
        EXPECT_GE(arrivals[i] - arrivals[i - 1], std::chrono::milliseconds(150));
    }
    session.EndRun();
}

TEST_F(RectStreamTest, OurAgentAndViewerSwitchToRectanglesOnEveryConnection) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    PaintedScreen screen(96, 64);
    std::mt19937 random(5);
    std::vector<std::uint8_t> pixels = RandomFrame(random, 96, 64);
    screen.Set(pixels);
    agent_test::RecordingInput input;
    agent_test::StatusLog log;
    SessionRetry retry;
    // The second pass relies on the agent connecting again by itself after the viewer disconnects.
    // The short delays keep that wait small.
    retry.bEnabled = true;
    retry.nFirstDelayMs = 20;
    retry.nMaxDelayMs = 40;
    CSessionThread session(screen, input, viewer.Port(), kFrameIntervalMs, retry);
    // The counts are taken before the session starts, so the first screen message is certain to be
    // counted.
    int screensBefore = viewer.Trace().CountPrefix("CMainFrame::DisplayFrame");
    int rectsBefore = viewer.Trace().CountPrefix("DisplayRects");
    session.StartRun(log.Params(kModeTypedAddress, u"127.0.0.1"));
    for (int connection = 0; connection < 2; ++connection) {
        ASSERT_TRUE(WaitUntil([&] { return Shows(viewer.DisplayImage(), pixels, 96, 64); }));
        for (int change = 0; change < 6; ++change) {
            // The block stays inside 96 x 64 for any change: x is at most 79 and y at most 49, so
            // it ends by column 95 and row 61.
            PaintBlock(pixels, 96, (change * 13) % 80, (change * 7) % 50, 16, 12,
                       static_cast<std::uint16_t>(random()));
            // A second block in the far corner, columns 90 to 95, never meets the first, whose
            // right edge reaches 81 at most here. Each change therefore touches two separate
            // places.
            PaintBlock(pixels, 96, 90, 60, 6, 4, static_cast<std::uint16_t>(random()));
            screen.Set(pixels);
            ASSERT_TRUE(WaitUntil([&] { return Shows(viewer.DisplayImage(), pixels, 96, 64); }))
                << "connection " << connection << ", change " << change;
        }
        // The first frame of the connection was a screen message, the rest
        // went out as rectangles.
        EXPECT_GE(viewer.Trace().CountPrefix("CMainFrame::DisplayFrame"), screensBefore + 1);
        // Five of the six changes are enough, which leaves room for one that does not travel as a
        // rectangle message of its own.
        EXPECT_GE(viewer.Trace().CountPrefix("DisplayRects"), rectsBefore + 5);
        if (connection == 0) {
            const std::uint32_t first = viewer.Link().GetCurrentConnection();
            // New starting counts are taken before the disconnect, so the checks of the second
            // pass cannot be met by messages of the first connection.
            screensBefore = viewer.Trace().CountPrefix("CMainFrame::DisplayFrame");
            rectsBefore = viewer.Trace().CountPrefix("DisplayRects");
            viewer.Ui().Run([&] { viewer.Link().Disconnect(); });
            ASSERT_TRUE(WaitUntil([&] {
                // The current connection may still be the old one, or 0 while there is none. Both
                // must be ruled out before the second pass starts.
                const std::uint32_t now = viewer.Link().GetCurrentConnection();
                return now != 0 && now != first;
            }));
        }
    }
    session.EndRun();
}

// ------------------------------------------------------- differential

// A frame source whose next capture changes only the places the test names
// (memory rows), encoded through EncodeRects as the screen source does.
class DamagedScreen : public CFrameSource {
public:
    // Unlike PaintedScreen this source has no lock: the test changes the pixels and asks for
    // frames on the same thread.
    DamagedScreen(int width, int height)
        : m_width(width),
          m_height(height),
          m_pixels(static_cast<std::size_t>(width) * height * 2) {}
    std::vector<std::uint8_t>& Pixels() { return m_pixels; }
    std::vector<Rect>& Damage() { return m_damage; }
    bool NextFrame(const std::uint8_t** message, std::int32_t* length) override {
        if (!IsActive()) {
            return false;
        }
        CaptureScreen();
        // After StartCapture the receiver holds zeros, so the first frame names the whole screen
        // as damage, whatever the test has listed. Later frames pass on the test's list alone, and
        // a change outside it is not reported to the encoder.
        if (!m_bStarted) {
            m_bStarted = true;
            // A Rect holds a column range and a row range, each with its end excluded, so {0,
            // m_width} covers columns 0 to m_width - 1.
            const Rect whole{{0, m_width}, {0, m_height}};
            return EncodeRects(&whole, 1, message, length);
        }
        return EncodeRects(m_damage.data(), m_damage.size(), message, length);
    }
    bool StartCapture() override {
        // Clearing the flag makes the next frame a whole one again, as a new connection needs.
        m_bStarted = false;
        return CFrameSource::StartCapture();
    }

protected:
    bool CaptureScreen() override {
        QueryScreen();
        SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height),
                         16, kPixelFormat555, 0);
        std::memcpy(CurrentFrame(), m_pixels.data(), m_pixels.size());
        return true;
    }
    std::int32_t QueryScreen() override {
        m_nWidth = m_width;
        m_nHeight = m_height;
        m_nBitsPerPixel = 16;
        return m_width * m_height * 2;
    }

private:
    int m_width;
    int m_height;
    bool m_bStarted = false;
    std::vector<std::uint8_t> m_pixels;
    std::vector<Rect> m_damage;
};

bool SameImage(const imagekit::Image& a, const imagekit::Image& b) {
    if (a.IsValid() != b.IsValid() || a.GetWidth() != b.GetWidth() ||
        a.GetHeight() != b.GetHeight()) {
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(a.GetWidth()) * 3;
    for (int j = 0; j < a.GetHeight(); ++j) {
        // Only the three bytes of each pixel are compared. Whatever lies between the end of the
        // pixels and the next row is left out, since it is not part of the picture.
        if (std::memcmp(a.GetBits() + j * a.GetEffWidth(), b.GetBits() + j * b.GetEffWidth(),
                        row) != 0) {
            return false;
        }
    }
    return true;
}

// Two sources hold the same pixels. One names the whole screen as damage and sends screen
// messages; the other names only the damaged places and sends rectangles. Each feeds an intake of
// its own, and after every step both must show the same image, so the screen stream serves as the
// reference for the rectangles.
TEST(RectStreamDifferential, RectanglesRestoreWhatTheScreenStreamRestoresAtEveryRotation) {
    // The sizes include one with odd sides: 37 pixels make rows of 111 bytes at 24 bits, which is
    // not a multiple of four.
    const std::pair<int, int> sizes[] = {{64, 48}, {37, 23}, {240, 320}, {300, 40}};
    // Random pixels, or blocks of one colour (as windows, text and moving
    // items make them; their rectangles go out solid or in pieces). The
    // methods the rectangle messages used, over all runs of each.
    for (const bool blocks : {false, true}) {
        std::array<int, 4> methods{};
        for (const auto& [width, height] : sizes) {
            for (const std::int32_t rotation : {0, 90, 180, 270}) {
                SCOPED_TRACE(::testing::Message() << width << "x" << height << " at " << rotation
                                                  << (blocks ? ", blocks" : ", random pixels"));
                // The seed follows from the size and the rotation, for example 64090 for 64 x 48
                // at 90, so the combination named in a failure can be run again with the same
                // pictures.
                std::mt19937 random(static_cast<std::uint32_t>(width * 1000 + rotation));
                DamagedScreen screens(width, height);
                DamagedScreen rects(width, height);
                // Set once, before both connections. The second one is also expected to send
                // rectangles, so the setting has to outlast StartCapture.
                rects.SetRectMessages(true);
                CFrameIntake specIntake(FrameIntakeCallbacks{}, TraceSink{});
                CFrameIntake rectIntake(FrameIntakeCallbacks{}, TraceSink{});
                specIntake.SetUserRotation(rotation);
                rectIntake.SetUserRotation(rotation);
                for (int connection = 0; connection < 2; ++connection) {
                    // A lost connection: both sides start again from zeros.
                    ASSERT_TRUE(screens.StartCapture());
                    ASSERT_TRUE(rects.StartCapture());
                    // Both intakes must drop their state together with the restart of the sources.
                    // A difference taken from zeros but applied to an old picture would give a
                    // wrong one.
                    specIntake.FreeFrameBuffers();
                    specIntake.DiscardReceivedImage();
                    rectIntake.FreeFrameBuffers();
                    rectIntake.DiscardReceivedImage();
                    screens.Pixels() = RandomFrame(random, width, height);
                    rects.Pixels() = screens.Pixels();
                    for (int step = 0; step < 30; ++step) {
                        if (step > 0) {
                            // Random damage: up to 16 rectangles, some of them
                            // changed, some not (a damage report covers more).
                            std::vector<Rect> damage;
                            const int count = 1 + static_cast<int>(random() % 16);
                            // The size is drawn from what is left beside the corner, so the
                            // rectangle always lies inside the screen: with width 37 and x = 30, w
                            // is 1 to 7.
                            for (int k = 0; k < count; ++k) {
                                const int x = static_cast<int>(random() % width);
                                const int y = static_cast<int>(random() % height);
                                const int w = 1 + static_cast<int>(random() % (width - x));
                                const int h = 1 + static_cast<int>(random() % (height - y));
                                const Rect r{{x, x + w}, {y, y + h}};
                                // Ranges exclude their ends, so neighbours that touch do not
                                // overlap: for columns 0 to 5 and 5 to 8, the test 5 < 5 fails. An
                                // overlapping rectangle is dropped, not drawn again, so there may
                                // be fewer than count, but the first always stays.
                                bool overlaps = false;
                                for (const Rect& d : damage) {
                                    overlaps =
                                        overlaps || (r.x.first < d.x.end && d.x.first < r.x.end &&
                                                     r.y.first < d.y.end && d.y.first < r.y.end);
                                }
                                if (overlaps) {
                                    continue;
                                }
                                damage.push_back(r);
                                if (blocks) {
                                    // Up to three blocks inside the damage.
                                    const int n = static_cast<int>(random() % 4);
                                    for (int b = 0; b < n; ++b) {
                                        // The block starts inside the damage and its size is
                                        // limited to what remains there. A pixel changed outside
                                        // the damage would reach only the reference picture, and
                                        // the comparison would fail.
                                        const int bx = x + static_cast<int>(random() % w);
                                        const int by = y + static_cast<int>(random() % h);
                                        const int bw =
                                            1 + static_cast<int>(random() % (x + w - bx));
                                        const int bh =
                                            1 + static_cast<int>(random() % (y + h - by));
                                        PaintBlock(screens.Pixels(), width, bx, by, bw, bh,
                                                   static_cast<std::uint16_t>(random()));
                                    }
                                } else if (random() % 4 != 0) {
                                    // Three rectangles in four get here, and about a third of
                                    // their pixels are redrawn. The fourth is damage without a
                                    // change.
                                    for (int j = 0; j < h; ++j) {
                                        for (int i = 0; i < w; ++i) {
                                            if (random() % 3 == 0) {
                                                Put16(
                                                    &screens.Pixels()[((y + j) *
                                                                           static_cast<std::size_t>(
                                                                               width) +
                                                                       x + i) *
                                                                      2],
                                                    static_cast<std::uint16_t>(random()));
                                            }
                                        }
                                    }
                                }
                            }
                            // Both sources get identical pixels; only the damage they are told of
                            // differs.
                            rects.Pixels() = screens.Pixels();
                            rects.Damage() = damage;
                            const Rect whole{{0, width}, {0, height}};
                            screens.Damage() = {whole};
                        }
                        const std::uint8_t* message = nullptr;
                        std::int32_t length = 0;
                        const bool screenSent = screens.NextFrame(&message, &length);
                        // The message belongs to the source that returned it, so it is displayed
                        // before the same two variables are used for the other source.
                        if (screenSent) {
                            ASSERT_FALSE(HasRectMark(message, static_cast<std::size_t>(length)));
                            const FrameDecodeResult r = specIntake.DisplayFrame(message, length);
                            ASSERT_TRUE(r == FrameDecodeResult::kOk ||
                                        r == FrameDecodeResult::kUnchanged);
                        }
                        const bool rectSent = rects.NextFrame(&message, &length);
                        // Both sources must agree on whether there is anything to send, even when
                        // the damage holds no real change.
                        ASSERT_EQ(rectSent, screenSent);
                        if (rectSent) {
                            const bool isRects =
                                HasRectMark(message, static_cast<std::size_t>(length));
                            // The first frame of a connection must be a screen message and every
                            // later one a rectangle message. The right display call is chosen from
                            // the mark below.
                            ASSERT_EQ(isRects, step > 0);
                            const FrameDecodeResult r =
                                isRects ? rectIntake.DisplayRectMessage(message, length)
                                        : rectIntake.DisplayFrame(message, length);
                            ASSERT_TRUE(r == FrameDecodeResult::kOk ||
                                        r == FrameDecodeResult::kUnchanged)
                                << FrameDecodeResultName(r);
                            if (isRects) {
                                // Raw pixels take two bytes each. Three bytes a pixel plus a
                                // screen header leaves room for the rectangle heads and still
                                // catches a message that grows out of hand.
                                EXPECT_LT(static_cast<std::size_t>(length),
                                          kScreenFrameHeaderSize +
                                              static_cast<std::size_t>(width) * height * 3);
                                RectMessageInfo info;
                                ASSERT_EQ(ParseRectMessage(message,
                                                           static_cast<std::size_t>(length), &info),
                                          RectParseResult::kOk);
                                // The parse must have succeeded before its rectangles are read, as
                                // their method is used as an index into the four counters.
                                for (std::size_t k = 0; k < info.nRects; ++k) {
                                    ++methods[info.rects[k].method];
                                }
                            }
                        }
                        // The pictures are taken even when nothing was sent, so a step without a
                        // change is compared as well.
                        specIntake.TakePicture();
                        rectIntake.TakePicture();
                        ASSERT_TRUE(
                            SameImage(specIntake.GetDisplayImage(), rectIntake.GetDisplayImage()))
                            << "step " << step << ", connection " << connection;
                    }
                }
            }
        }
        // These counts keep the test from passing without having tried the methods it is meant to
        // compare. With blocks, kStored is not required; with random pixels, either kLzo or
        // kStored will do.
        if (blocks) {
            // Blocks of one colour make every method.
            EXPECT_GT(methods[kSolid], 0);
            EXPECT_GT(methods[kPieces], 0);
            EXPECT_GT(methods[kLzo], 0);
        } else {
            EXPECT_GT(methods[kLzo] + methods[kStored], 0);
        }
    }
}

}  // namespace

namespace {

// ------------------------------------------------------- a slow link

// A relay between the agent and the viewer that forwards the agent's bytes at
// 1 Mbit/s (kernel buffers kept small, so the link itself holds little) and
// the viewer's at once. It reads the framing of both directions: the number of
// every message the agent starts and of every "shown" record the viewer sends.
class SlowRelay {
public:
    // One million bits a second, divided by 8.
    static constexpr double kBytesPerSecond = 125000.0;

    ~SlowRelay() { Stop(); }
    bool Open(int viewerPort) {
        m_nViewerPort = viewerPort;
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The small buffer is set on the listening socket, before any connection exists, so the
        // accepted connection starts with it. A large buffer would take in many frames at once and
        // hide how far ahead the agent runs.
        const int small = 4096;
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 2) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            return false;
        }
        m_nPort = ntohs(a.sin_port);
        // The thread starts only when the listener is ready and its port known. If Open fails, no
        // thread runs, and Stop just closes what was opened.
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    int Port() const { return m_nPort; }
    void Stop() {
        // The order is flag, join, close: the thread must be gone before its descriptors are
        // closed. Stop may be called twice, as the test and the destructor do, because a joined
        // thread and a descriptor of -1 are skipped. If no agent ever connected, the join can last
        // as long as the 10 s wait in Run.
        m_bStop.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (int* fd : {&m_agent, &m_viewer, &m_listen}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }
    // The largest number of frames the agent had started beyond the last one
    // the viewer had shown, as the relay saw them.
    std::uint32_t MostAhead() const { return m_nMostAhead.load(); }
    std::uint32_t Started() const { return m_nStarted.load(); }
    bool Failed() const { return m_bFailed.load(); }

private:
    void Run() {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1 || (m_agent = ::accept(m_listen, nullptr, nullptr)) < 0) {
            // Failure means only that the relay could not be set up. A connection that ends later
            // leaves the loop without setting this flag.
            m_bFailed.store(true);
            return;
        }
        m_viewer = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_viewer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(m_nViewerPort));
        if (::connect(m_viewer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            m_bFailed.store(true);
            return;
        }
        const auto start = Clock::now();
        std::uint64_t forwarded = 0;
        // One chunk is 1250 bytes, or 10 ms at the relay's rate, so the flow is metered in small
        // steps.
        std::vector<std::uint8_t> buffer(1250);
        while (!m_bStop.load()) {
            pollfd fds[2] = {{m_agent, POLLIN, 0}, {m_viewer, POLLIN, 0}};
            // The agent's side only when the rate allows another chunk.
            const double due = static_cast<double>(forwarded) / kBytesPerSecond;
            // A chunk may pass once the clock has reached the time its predecessors should have
            // taken: after 12500 bytes that is 0.1 s. The clock runs from the start, so quiet
            // periods count as credit for later bytes.
            const double now = std::chrono::duration<double>(Clock::now() - start).count();
            const bool agentTurn = now >= due;
            if (!agentTurn) {
                // Without this, waiting agent data would make poll return at once and the loop
                // would spin until the rate allowed a read.
                fds[0].events = 0;
            }
            // The short timeout brings the loop back every 2 ms to look at the stop flag and the
            // rate again.
            if (::poll(fds, 2, 2) < 0) {
                break;
            }
            // The viewer's bytes are neither delayed nor counted against the rate. A hang-up is
            // handled like data, so that recv reports the end and the loop stops.
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::recv(m_viewer, buffer.data(), buffer.size(), 0);
                if (n <= 0 || !SendAll(m_agent, buffer.data(), static_cast<std::size_t>(n))) {
                    break;
                }
                ParseViewer(buffer.data(), static_cast<std::size_t>(n));
            }
            if (agentTurn && (fds[0].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::recv(m_agent, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    break;
                }
                // The frame is counted as started before its bytes go on, so the viewer cannot
                // report a frame as shown that the relay has not yet counted.
                ParseAgent(buffer.data(), static_cast<std::size_t>(n));
                if (!SendAll(m_viewer, buffer.data(), static_cast<std::size_t>(n))) {
                    break;
                }
                forwarded += static_cast<std::uint64_t>(n);
            }
        }
    }
    static bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            // send may take only a part, the more so with small buffers, so the loop goes on with
            // the remainder.
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // The agent's messages: at the 12th byte of each (prefix and 8 body
    // bytes) its number is known.
    void ParseAgent(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            // The bytes are followed one at a time, because a chunk can end anywhere in a message
            // or hold parts of several. The rest of a body is skipped without being stored.
            if (m_nAgentLeft > 0) {
                --m_nAgentLeft;
                continue;
            }
            m_agentHead.push_back(data[i]);
            // Twelve bytes are the 4 of the length and 8 of the body. The eight are needed because
            // a rectangle message has its number in body bytes 4 to 7, a screen message in bytes 0
            // to 3.
            if (m_agentHead.size() < 12) {
                continue;
            }
            const std::uint32_t length = Get32(m_agentHead.data());
            const std::uint8_t* body = m_agentHead.data() + 4;
            const bool rects = std::memcmp(body, kMark, 4) == 0;
            const std::uint32_t no = rects ? Get32(body + 4) : Get32(body);
            m_nStarted.store(no);
            const std::uint32_t shown = m_nShown.load();
            // The comparison keeps the unsigned subtraction from wrapping. With frame 4 shown, the
            // start of 5 counts as 1 ahead and the start of 6 as 2.
            if (no > shown) {
                m_nMostAhead.store(std::max(m_nMostAhead.load(), no - shown));
            }
            // The length counts the body alone, and 8 bytes of it are already read: a body of 5000
            // leaves 4992 to skip.
            m_nAgentLeft = length - 8;
            m_agentHead.clear();
        }
    }
    // The viewer's side: 52-byte records only.
    void ParseViewer(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            m_viewerRecord.push_back(data[i]);
            // A record is 4 bytes of length and 52 of body. The fixed size keeps this in step only
            // as long as the viewer sends nothing else.
            if (m_viewerRecord.size() < 56) {
                continue;
            }
            const std::uint8_t* body = m_viewerRecord.data() + 4;
            // Other bodies of the same size, such as input events, are passed over. The kind is
            // not looked at, so the answer to message 1 also counts as frame 1 shown.
            if (Get16(body + 4) == 0x5856) {
                m_nShown.store(Get32(body + 20));
            }
            m_viewerRecord.clear();
        }
    }

    int m_nViewerPort = 0;
    int m_nPort = 0;
    // The descriptors are set by Open before the thread starts, used by the thread while it runs
    // and closed by Stop after the join, so they need no lock.
    int m_listen = -1;
    int m_agent = -1;
    int m_viewer = -1;
    std::thread m_thread;
    // The atomics are what the test may read or set while the relay runs. The parsing state after
    // them belongs to the relay thread alone.
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFailed{false};
    std::atomic<std::uint32_t> m_nStarted{0};
    std::atomic<std::uint32_t> m_nShown{0};
    // Written by the relay thread only, so reading it, taking the larger value and storing that
    // cannot lose an update.
    std::atomic<std::uint32_t> m_nMostAhead{0};
    std::vector<std::uint8_t> m_agentHead;
    std::uint64_t m_nAgentLeft = 0;
    std::vector<std::uint8_t> m_viewerRecord;
};

}  // namespace

namespace {

// The stamp: frame counter k as the colour of pixel (0, 0) of memory row 0,
// 15 bits of 5-5-5.
std::uint16_t StampOf(const imagekit::Image& image) {
    if (!image.IsValid()) {
        // The counter starts at 1, so 0 can stand for no picture.
        return 0;
    }
    const std::uint8_t* p = image.GetBits();
    // Undoes the widening to 8 bits. Counter 1000 is shown as blue 0x40, green 0xF8 and red 0, and
    // comes back as (31 << 5) | 8 = 1000.
    return static_cast<std::uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
}

// The screen changes far faster than the link can carry, and each picture holds its own number in
// one pixel. Reading that number from the viewer's image and looking up when it was painted gives
// the delay, while the relay counts how many frames the agent starts before earlier ones are
// shown.
TEST_F(RectStreamTest, AOneMegabitLinkGetsFreshFramesWithOneOnItsWayAtATime) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    SlowRelay relay;
    ASSERT_TRUE(relay.Open(viewer.Port()));
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    PaintedScreen screen(kWidth, kHeight);
    // A plain background of one colour that is not black.
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 2, 0x21);
    screen.Set(pixels);
    agent_test::RecordingInput input;
    agent_test::StatusLog log;
    CSessionThread session(screen, input, relay.Port());
    session.StartRun(log.Params(kModeTypedAddress, u"127.0.0.1"));
    // The first screen message has to arrive before the clock starts, so connecting is not
    // measured as lag.
    ASSERT_TRUE(WaitUntil([&] {
        return viewer.Trace().CountPrefix("CMainFrame::DisplayFrame") > 0;
    })) << "relay failed "
        << relay.Failed() << ", frames started " << relay.Started();

    // A 48 x 48 block of noise moves 200 times a second, far more than the
    // link carries (each of its frames is some 5 KB, 40 ms at 1 Mbit/s).
    std::mt19937 random(9);
    // The unused entry at index 0 lets painted[k] hold the time of picture k.
    std::vector<Clock::time_point> painted(1);
    Clock::duration worst{};
    std::uint16_t lastSeen = 0;
    const auto start = Clock::now();
    // The limit on k keeps the counter below 0x7FFF, so a stamp never wraps and stands for one
    // picture only.
    for (std::uint16_t k = 1; Clock::now() - start < std::chrono::seconds(3) && k < 30000; ++k) {
        // x runs from 0 to 271 and y from 1 to 191, so the block stays on the screen and never
        // touches row 0, where the stamp is.
        const int x = (k * 3) % (kWidth - 48);
        const int y = 1 + (k * 2) % (kHeight - 49);
        // Repainting the background removes the previous block, so each picture changes both where
        // the block was and where it is now.
        std::fill(pixels.begin(), pixels.end(), 0x21);
        for (int j = 0; j < 48; ++j) {
            for (int i = 0; i < 48; ++i) {
                Put16(&pixels[((y + j) * static_cast<std::size_t>(kWidth) + x + i) * 2],
                      static_cast<std::uint16_t>(random() & 0x7FFF));
            }
        }
        Put16(&pixels[0], static_cast<std::uint16_t>(k & 0x7FFF));
        // The time is taken before the picture is handed over, so the lag covers the whole way
        // from painting to display.
        painted.push_back(Clock::now());
        screen.Set(pixels);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint16_t seen = StampOf(viewer.DisplayImage());
        // Before the first stamp the pixel shows the background, which reads as 0x2121 = 8481. No
        // picture of that number has been painted yet, so the size check rejects it and also keeps
        // the index in range.
        if (seen != lastSeen && seen < painted.size()) {
            lastSeen = seen;
            // The first half second is left out, as the stream is still settling then.
            if (Clock::now() - start > std::chrono::milliseconds(500)) {
                worst = std::max(worst, Clock::now() - painted[seen]);
            }
        }
    }
    // The session ends before the relay, so its connection is not cut while it is still sending.
    // Stop joins the relay thread, so the figures read below are final.
    session.EndRun();
    relay.Stop();
    ASSERT_FALSE(relay.Failed());
    // Frames kept coming, each far fresher than a queue would give, and the
    // agent never had more than one frame on its way beyond the last shown.
    RecordProperty(
        "worst_lag_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()));
    RecordProperty("frames", static_cast<int>(relay.Started()));
    std::printf("1 Mbit/s: %u frames in 3 s, worst lag %lld ms, at most %u ahead\n",
                relay.Started(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()),
                relay.MostAhead());
    // At 125000 bytes a second and some 5 KB a frame, about 75 frames fit into 3 s, so 20 leaves a
    // wide margin for a slow machine.
    EXPECT_GT(relay.Started(), 20u);
    EXPECT_GT(lastSeen, 0);
    EXPECT_LT(worst, std::chrono::milliseconds(400));
    // A value of 1 is the frame on its way. A 2 would mean that the agent started another before
    // the viewer had reported the last one.
    EXPECT_LE(relay.MostAhead(), 1u);
    EXPECT_GT(viewer.Trace().CountPrefix("DisplayRects"), 20);
}

}  // namespace
