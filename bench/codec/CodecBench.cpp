// Frame codec costs per frame, each beside its baselines: a memcpy of the same
// frame and liblzo2's LZO1X-1 compression / safe decompression alone of the
// same difference.
//
//   Encode/<screen>/<content>         CFrameSource::NextFrame after a capture:
//                                     difference + LZO1X (EncodeLzo1x, told
//                                     the changed span) + reference update
//                                     + header (the capture itself, a copy of
//                                     the changed bytes, is not timed)
//   EncodeXorCopy/<screen>/<content>  the plain encoder for comparison: xor
//                                     into the reference, LZO1X of all of it,
//                                     copy the capture back over the reference
//   Decode/<screen>/<content>         check + safe decompression + reconstruction
//                                     + conversion of the changed rows
//   LzoCompress/<screen>/<content>    lzo1x_1_compress of the difference alone
//   LzoEncoder/<screen>/<content>     CFrameCompressor (EncodeLzo1x) of the
//                                     difference told its changed span, with
//                                     lzo1x_1_compress timed beside it in the
//                                     same loop (batches of each in turn)
//   LzoDecompress/<screen>/<content>  lzo1x_decompress_safe of it alone
//   LzoDecoder/<screen>/<content>     DecodeLzo1x of the same payload, with
//                                     lzo1x_decompress_safe timed beside it in
//                                     the same loop (batches of each in turn)
//   Memcpy/<screen>                   memcpy of S bytes
//
// Contents: first_frame (the whole screen changed), text_line, cursor_move,
// scroll_10_rows, random (incompressible). The payloads are the compressor's
// (EncodeLzo1x).
//
// Counters: compressed = payload bytes; x_memcpy = time / memcpy time of the
// same frame; x_lzo = Encode (EncodeXorCopy) time / LzoCompress time, or
// Decode time / LzoDecompress time; for LzoEncoder and LzoDecoder, lzo_us =
// liblzo2's time per call and x_faster = liblzo2's time / ours, and for
// LzoEncoder lzo_compressed = lzo1x_1_compress's bytes and x_size = ours /
// those. For the encoders x_lzo comes from batches of encoder frames and of
// LZO1X-1 calls taken in turn, so that a load on the machine weighs on both
// sides alike; the decompressor's baseline is timed inside the same benchmark
// just before its loop.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "session/FrameCompressor.h"
#include "session/FrameDecoder.h"
#include "session/FrameDifference.h"
#include "session/FrameSource.h"
#include "session/LzoDecoder.h"
#include "session/PixelConversion.h"
#include "session/ScreenFrameHeader.h"

namespace {

struct Screen {
    std::int32_t width;
    std::int32_t height;
};

const Screen kScreens[] = {{240, 320}, {480, 640}, {800, 480}, {1024, 768}, {1920, 1080}};

enum class Content { kFirstFrame, kTextLine, kCursorMove, kScroll, kRandom };
const Content kContents[] = {Content::kFirstFrame, Content::kTextLine, Content::kCursorMove,
                             Content::kScroll, Content::kRandom};

const char* ContentName(Content c) {
    switch (c) {
        case Content::kFirstFrame:
            return "first_frame";
        case Content::kTextLine:
            return "text_line";
        case Content::kCursorMove:
            return "cursor_move";
        case Content::kScroll:
            return "scroll_10_rows";
        case Content::kRandom:
            return "random";
    }
    return "";
}

// 16-bit 5-5-5 pixels, rows without padding.
class Painter {
public:
    Painter(std::int32_t width, std::int32_t height, std::uint32_t seed)
        : m_width(width), m_height(height), m_random(seed) {}

    void Fill(std::vector<std::uint16_t>& f, std::int32_t x0, std::int32_t y0, std::int32_t w,
              std::int32_t h, std::uint16_t v) {
        for (std::int32_t y = std::max(0, y0); y < std::min(m_height, y0 + h); ++y) {
            for (std::int32_t x = std::max(0, x0); x < std::min(m_width, x0 + w); ++x) {
                f[static_cast<std::size_t>(y) * m_width + x] = v;
            }
        }
    }

    // A line of glyph-like marks, 12 rows high, on the background colour.
    void Text(std::vector<std::uint16_t>& f, std::int32_t x0, std::int32_t y0, std::int32_t w,
              std::uint16_t ink, std::uint16_t paper) {
        Fill(f, x0, y0, w, 12, paper);
        for (std::int32_t x = x0; x + 6 <= x0 + w && x + 6 <= m_width; x += 7) {
            if (m_random() % 6 == 0) {
                continue;  // a space
            }
            std::uint32_t glyph = m_random();
            for (std::int32_t gy = 2; gy < 10; ++gy) {
                for (std::int32_t gx = 0; gx < 5; ++gx) {
                    if ((glyph >> ((gy * 5 + gx) % 32)) & 1) {
                        std::int32_t y = y0 + gy;
                        if (y < m_height) {
                            f[static_cast<std::size_t>(y) * m_width + x + gx] = ink;
                        }
                    }
                }
            }
        }
    }

    // Title bar, task bar, two windows with text, a few icons.
    std::vector<std::uint16_t> Desktop() {
        std::vector<std::uint16_t> f(static_cast<std::size_t>(m_width) * m_height, 0x1CE7);
        Fill(f, 0, 0, m_width, 20, 0x0010);
        Text(f, 4, 4, m_width / 3, 0x7FFF, 0x0010);
        Fill(f, 0, m_height - 24, m_width, 24, 0x6318);
        const std::int32_t ww = m_width * 3 / 4;
        const std::int32_t wh = m_height * 2 / 3;
        Fill(f, m_width / 10, 30, ww, wh, 0x7FFF);
        for (std::int32_t y = 40; y + 12 < 30 + wh; y += 14) {
            Text(f, m_width / 10 + 6, y, ww - 12, 0x0000, 0x7FFF);
        }
        for (int i = 0; i < 8; ++i) {
            Fill(f, 8 + i * 28, m_height - 20, 16, 16, static_cast<std::uint16_t>(m_random()));
        }
        return f;
    }

    // A 16 x 16 arrow pointer with its top-left at (x0, y0).
    void Cursor(std::vector<std::uint16_t>& f, std::int32_t x0, std::int32_t y0) {
        for (std::int32_t r = 0; r < 16 && y0 + r < m_height; ++r) {
            for (std::int32_t c = 0; c <= r && x0 + c < m_width; ++c) {
                const bool edge = c == 0 || c == r || r == 15;
                f[static_cast<std::size_t>(y0 + r) * m_width + x0 + c] = edge ? 0x0000 : 0x7FFF;
            }
        }
    }

    std::mt19937& Random() { return m_random; }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::mt19937 m_random;
};

std::vector<std::uint8_t> Bytes(const std::vector<std::uint16_t>& f) {
    std::vector<std::uint8_t> b(f.size() * 2);
    for (std::size_t i = 0; i < f.size(); ++i) {
        b[2 * i] = static_cast<std::uint8_t>(f[i]);
        b[2 * i + 1] = static_cast<std::uint8_t>(f[i] >> 8);
    }
    return b;
}

// The frame before and the frame after one change.
struct Case {
    Screen screen;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    std::vector<std::uint8_t> difference;
    std::vector<std::uint8_t> message;  // the screen message taking before to after
    std::size_t Size() const { return before.size(); }
};

Case MakeCase(Screen s, Content content) {
    Painter painter(s.width, s.height, 42);
    std::vector<std::uint16_t> desktop = painter.Desktop();
    std::vector<std::uint16_t> after = desktop;
    std::vector<std::uint16_t> before = desktop;
    switch (content) {
        case Content::kFirstFrame:
            std::fill(before.begin(), before.end(), 0);
            break;
        case Content::kTextLine:
            painter.Text(after, s.width / 10 + 6, s.height / 2, s.width * 3 / 4 - 12, 0x0000,
                         0x7FFF);
            break;
        case Content::kCursorMove:
            painter.Cursor(before, s.width / 2, s.height / 2);
            painter.Cursor(after, s.width / 2 + 6, s.height / 2 + 4);
            break;
        case Content::kScroll: {
            const std::size_t row = static_cast<std::size_t>(s.width);
            std::copy(desktop.begin() + 10 * row, desktop.end(), after.begin());
            for (std::int32_t y = s.height - 10; y < s.height; y += 12) {
                painter.Text(after, 0, y, s.width, 0x0000, 0x7FFF);
            }
            break;
        }
        case Content::kRandom:
            for (auto& v : after) {
                v = static_cast<std::uint16_t>(painter.Random()());
            }
            break;
    }
    Case c;
    c.screen = s;
    c.before = Bytes(before);
    c.after = Bytes(after);
    c.difference.resize(c.Size());
    for (std::size_t i = 0; i < c.Size(); ++i) {
        c.difference[i] = c.before[i] ^ c.after[i];
    }
    const std::vector<std::uint8_t> payload = CFrameCompressor().CompressToVector(c.difference);
    ScreenFrameHeader header;
    header.dwFrameNo = 1;
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    header.wBitCount = 16;
    header.dwPixelFormat = kPixelFormat555;
    header.dwCompressed = 1;
    header.nWidth = static_cast<std::int16_t>(s.width);
    header.nHeight = static_cast<std::int16_t>(s.height);
    c.message.resize(kScreenFrameHeaderSize + payload.size());
    WriteScreenFrameHeader(header, c.message.data());
    std::copy(payload.begin(), payload.end(), c.message.begin() + kScreenFrameHeaderSize);
    return c;
}

// Median nanoseconds of one call of fn over a few batches.
template <typename F>
double MedianNs(F&& fn) {
    std::vector<double> samples;
    for (int batch = 0; batch < 15; ++batch) {
        const int reps = 8;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) {
            fn();
        }
        auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::nano>(end - start).count() / reps);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double MemcpyNs(std::size_t n) {
    std::vector<std::uint8_t> a(n, 1);
    std::vector<std::uint8_t> b(n, 2);
    return MedianNs([&] {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    });
}

alignas(16) unsigned char g_lzoWork[LZO1X_1_MEM_COMPRESS];

double LzoDecompressNs(const Case& c, std::vector<std::uint8_t>& out) {
    const std::uint8_t* payload = c.message.data() + kScreenFrameHeaderSize;
    const std::size_t size = c.message.size() - kScreenFrameHeaderSize;
    return MedianNs([&] {
        lzo_uint n = out.size();
        lzo1x_decompress_safe(payload, size, out.data(), &n, nullptr);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    });
}

// Runs the timed loop and sets the ratio counters from its own mean time.
template <typename F>
void TimedLoop(benchmark::State& state, double memcpyNs, double baselineNs, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
    }
    auto end = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(end - start).count() /
                      static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = ns / memcpyNs;
    if (baselineNs > 0) {
        state.counters["x_lzo"] = ns / baselineNs;
    }
}

// A frame source whose captures alternate between the case's two frames.
// Like the screen's own source, it captures ahead of NextFrame (Flip, not
// timed) and writes only the changed bytes, leaving an unchanged frame as it
// was; CaptureScreen then only fills the picture fields.
class CAlternatingFrameSource : public CFrameSource {
public:
    explicit CAlternatingFrameSource(const Case& c)
        : m_case(c), m_span(FindChangedSpan(c.before.data(), c.after.data(), c.Size())) {}

    // Starts and encodes the first frame, so that the reference holds before.
    bool Prime() {
        if (!StartCapture()) {
            return false;
        }
        std::memcpy(CurrentFrame(), m_case.before.data(), m_case.Size());
        NextFrame(nullptr, nullptr);
        return true;
    }

    // Captures the other frame into the current-frame buffer.
    void Flip() {
        m_bAfter = !m_bAfter;
        const std::uint8_t* frame = m_bAfter ? m_case.after.data() : m_case.before.data();
        std::memcpy(CurrentFrame() + m_span.first, frame + m_span.first, m_span.Count());
    }

protected:
    bool CaptureScreen() override {
        SetPictureFields(static_cast<std::int16_t>(m_case.screen.width),
                         static_cast<std::int16_t>(m_case.screen.height), 16, kPixelFormat555, 0);
        return true;
    }

    std::int32_t QueryScreen() override {
        m_nWidth = m_case.screen.width;
        m_nHeight = m_case.screen.height;
        m_nBitsPerPixel = 16;
        return static_cast<std::int32_t>(m_case.Size());
    }

private:
    const Case& m_case;
    ByteSpan m_span;
    bool m_bAfter = false;
};

// An encoder taking one frame after another, alternating between the case's
// two frames, so that every frame encodes the same difference.
class CEncoderRig {
public:
    virtual ~CEncoderRig() = default;
    // Captures the next frame (not timed) and encodes it; returns the
    // nanoseconds of the encoding and the payload length.
    virtual double Frame(std::uint32_t* compressed) = 0;
    // The payload of the last frame.
    virtual const std::uint8_t* Payload() const = 0;
};

class CFrameSourceRig : public CEncoderRig {
public:
    explicit CFrameSourceRig(const Case& c) : m_source(c) { m_source.Prime(); }

    double Frame(std::uint32_t* compressed) override {
        m_source.Flip();
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        auto start = std::chrono::steady_clock::now();
        const bool produced = m_source.NextFrame(&message, &length);
        auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(message);
        if (produced) {
            m_pMessage = message;
            *compressed = static_cast<std::uint32_t>(length) - kScreenFrameHeaderSize;
        } else {
            *compressed = 0;
        }
        return std::chrono::duration<double, std::nano>(end - start).count();
    }

    const std::uint8_t* Payload() const override {
        return m_pMessage == nullptr ? nullptr : m_pMessage + kScreenFrameHeaderSize;
    }

private:
    CAlternatingFrameSource m_source;
    const std::uint8_t* m_pMessage = nullptr;
};

// The plain encoder on buffers of its own.
class CXorCopyRig : public CEncoderRig {
public:
    explicit CXorCopyRig(const Case& c)
        : m_case(c),
          m_current(c.before),
          m_reference(c.before),
          m_message(kScreenFrameHeaderSize + 2 * c.Size() + 1),
          m_span(FindChangedSpan(c.before.data(), c.after.data(), c.Size())) {
        m_compressor.Init();
    }

    double Frame(std::uint32_t* compressed) override {
        m_bAfter = !m_bAfter;
        const std::uint8_t* frame = m_bAfter ? m_case.after.data() : m_case.before.data();
        std::memcpy(m_current.data() + m_span.first, frame + m_span.first, m_span.Count());
        const std::size_t size = m_case.Size();
        auto start = std::chrono::steady_clock::now();
        std::uint32_t n = 0;
        if (DiffFrame(m_current.data(), m_reference.data(), size)) {
            n = m_compressor.Compress(m_reference.data(), size,
                                      m_message.data() + kScreenFrameHeaderSize);
        }
        std::memcpy(m_reference.data(), m_current.data(), size);
        benchmark::ClobberMemory();
        auto end = std::chrono::steady_clock::now();
        *compressed = n;
        return std::chrono::duration<double, std::nano>(end - start).count();
    }

    const std::uint8_t* Payload() const override {
        return m_message.data() + kScreenFrameHeaderSize;
    }

private:
    const Case& m_case;
    std::vector<std::uint8_t> m_current;
    std::vector<std::uint8_t> m_reference;
    std::vector<std::uint8_t> m_message;
    ByteSpan m_span;
    CFrameCompressor m_compressor;
    bool m_bAfter = false;
};

// Encoder time / LZO1X-1 time of the same difference, from batches of each
// taken in turn; the medians of the batch means.
double PairedLzoRatio(CEncoderRig& rig, const Case& c, std::vector<std::uint8_t>& out) {
    constexpr int kRounds = 15;
    constexpr int kBatch = 8;  // even: the rig ends each batch on the same frame
    std::vector<double> encoder;
    std::vector<double> lzo;
    for (int round = 0; round < kRounds; ++round) {
        double ns = 0;
        std::uint32_t compressed = 0;
        for (int i = 0; i < kBatch; ++i) {
            ns += rig.Frame(&compressed);
        }
        encoder.push_back(ns / kBatch);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            lzo_uint n = 0;
            lzo1x_1_compress(c.difference.data(), c.Size(), out.data(), &n, g_lzoWork);
            benchmark::DoNotOptimize(n);
        }
        auto end = std::chrono::steady_clock::now();
        lzo.push_back(std::chrono::duration<double, std::nano>(end - start).count() / kBatch);
    }
    std::sort(encoder.begin(), encoder.end());
    std::sort(lzo.begin(), lzo.end());
    return encoder[kRounds / 2] / lzo[kRounds / 2];
}

template <typename Rig>
void Encode(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    const std::size_t size = c.Size();
    std::vector<std::uint8_t> scratch(CFrameCompressor::MaxCompressedSize(size));
    const double memcpyNs = MemcpyNs(size);
    Rig rig(c);
    const std::uint8_t* want = c.message.data() + kScreenFrameHeaderSize;
    const std::size_t wantSize = c.message.size() - kScreenFrameHeaderSize;
    double totalNs = 0;
    std::uint32_t compressed = 0;
    for (auto _ : state) {
        const double ns = rig.Frame(&compressed);
        state.SetIterationTime(ns * 1e-9);
        totalNs += ns;
    }
    // Every frame encodes the same difference: the payload is the one the
    // compressor gives for all of it.
    if (compressed != wantSize || std::memcmp(rig.Payload(), want, wantSize) != 0) {
        state.SkipWithError(
            "the encoder's payload differs from the compressor's of the difference");
        return;
    }
    state.counters["x_memcpy"] = totalNs / static_cast<double>(state.iterations()) / memcpyNs;
    state.counters["x_lzo"] = PairedLzoRatio(rig, c, scratch);
    state.counters["compressed"] = compressed;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Decode(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    const std::size_t size = c.Size();
    const std::size_t stride = PaddedRowBytes24(s.width);
    std::vector<std::uint8_t> image(stride * s.height);
    std::vector<std::uint8_t> scratch(FrameBufferCapacity(static_cast<std::int32_t>(size)));
    const double memcpyNs = MemcpyNs(size);
    const double lzoNs = LzoDecompressNs(c, scratch);
    CFrameDecoder decoder;
    decoder.EnsureBuffers(static_cast<std::int32_t>(size));
    // The same difference applied again and again toggles between the two
    // frames: a steady chain.
    TimedLoop(state, memcpyNs, lzoNs, [&] {
        ScreenMessageInfo info;
        Rect rows;
        if (decoder.Decode(c.message.data(), c.message.size(), &info, &rows) ==
            FrameDecodeResult::kOk) {
            const std::size_t first = static_cast<std::size_t>(rows.y.first);
            ConvertRows(info.header.dwPixelFormat != kPixelFormat555,
                        decoder.Reconstruction() + first * s.width * 2, s.width, rows.Height(),
                        image.data() + first * stride, static_cast<std::ptrdiff_t>(stride));
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    });
    state.counters["compressed"] = static_cast<double>(c.message.size() - kScreenFrameHeaderSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void LzoCompress(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    std::vector<std::uint8_t> out(CFrameCompressor::MaxCompressedSize(c.Size()));
    const double memcpyNs = MemcpyNs(c.Size());
    lzo_uint n = 0;
    TimedLoop(state, memcpyNs, 0, [&] {
        lzo1x_1_compress(c.difference.data(), c.Size(), out.data(), &n, g_lzoWork);
        benchmark::DoNotOptimize(n);
    });
    state.counters["compressed"] = static_cast<double>(n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Size()));
}

void LzoDecompress(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    std::vector<std::uint8_t> out(FrameBufferCapacity(static_cast<std::int32_t>(c.Size())));
    const double memcpyNs = MemcpyNs(c.Size());
    const std::uint8_t* payload = c.message.data() + kScreenFrameHeaderSize;
    const std::size_t size = c.message.size() - kScreenFrameHeaderSize;
    TimedLoop(state, memcpyNs, 0, [&] {
        lzo_uint n = out.size();
        lzo1x_decompress_safe(payload, size, out.data(), &n, nullptr);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    });
    state.counters["compressed"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Size()));
}

// Each iteration is a batch of ours() calls and then a batch of theirs()
// calls (liblzo2's), so that both see the same machine load and each finds
// its own output buffer as it left it; the iteration time is ours. Sets
// lzo_us (liblzo2's time per call) and x_faster (its time / ours).
template <typename Ours, typename Theirs>
void PairedBatches(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
    constexpr int kBatch = 4;
    double oursNs = 0;
    double theirsNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            ours();
            benchmark::ClobberMemory();
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            theirs();
            benchmark::ClobberMemory();
        }
        const auto end = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(middle - start).count() / kBatch;
        state.SetIterationTime(ns * 1e-9);
        oursNs += ns;
        theirsNs += std::chrono::duration<double, std::nano>(end - middle).count() / kBatch;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["lzo_us"] = theirsNs / iterations / 1000.0;
    state.counters["x_faster"] = theirsNs / oursNs;
}

void LzoDecoder(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    const std::size_t capacity = FrameBufferCapacity(static_cast<std::int32_t>(c.Size()));
    std::vector<std::uint8_t> ours(capacity);
    std::vector<std::uint8_t> theirs(capacity);
    const std::uint8_t* payload = c.message.data() + kScreenFrameHeaderSize;
    const std::size_t size = c.message.size() - kScreenFrameHeaderSize;
    std::size_t produced = 0;
    LzoResult result = LzoResult::kOk;
    lzo_uint theirProduced = 0;
    PairedBatches(
        state,
        [&] {
            result = DecodeLzo1x(payload, size, ours.data(), capacity, &produced);
            benchmark::DoNotOptimize(produced);
        },
        [&] {
            theirProduced = capacity;
            lzo1x_decompress_safe(payload, size, theirs.data(), &theirProduced, nullptr);
            benchmark::DoNotOptimize(theirProduced);
        });
    if (result != LzoResult::kOk || produced != c.Size() || theirProduced != c.Size() ||
        std::memcmp(ours.data(), c.difference.data(), c.Size()) != 0) {
        state.SkipWithError("DecodeLzo1x did not restore the difference");
        return;
    }
    state.counters["compressed"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Size()));
}

// The agent's compressor told the changed span, as the frame source calls
// it, beside lzo1x_1_compress of the same difference.
void LzoEncoder(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    const ByteSpan span = FindChangedSpan(c.before.data(), c.after.data(), c.Size());
    std::vector<std::uint8_t> ours(CFrameCompressor::MaxCompressedSize(c.Size()));
    std::vector<std::uint8_t> theirs(CFrameCompressor::MaxCompressedSize(c.Size()));
    CFrameCompressor compressor;
    compressor.Init();
    std::uint32_t oursSize = 0;
    lzo_uint theirsSize = 0;
    PairedBatches(
        state,
        [&] {
            oursSize = compressor.Compress(c.difference.data(), c.Size(), span, ours.data());
            benchmark::DoNotOptimize(oursSize);
        },
        [&] {
            lzo1x_1_compress(c.difference.data(), c.Size(), theirs.data(), &theirsSize, g_lzoWork);
            benchmark::DoNotOptimize(theirsSize);
        });
    std::vector<std::uint8_t> restored(c.Size());
    lzo_uint produced = c.Size();
    if (lzo1x_decompress_safe(ours.data(), oursSize, restored.data(), &produced, nullptr) !=
            LZO_E_OK ||
        produced != c.Size() || restored != c.difference) {
        state.SkipWithError("lzo1x_decompress_safe did not restore the difference");
        return;
    }
    state.counters["compressed"] = oursSize;
    state.counters["lzo_compressed"] = static_cast<double>(theirsSize);
    state.counters["x_size"] = oursSize / static_cast<double>(theirsSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Size()));
}

void Memcpy(benchmark::State& state, Screen s) {
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height * 2;
    std::vector<std::uint8_t> a(n, 1);
    std::vector<std::uint8_t> b(n, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

std::string Name(const char* what, Screen s, const char* content) {
    std::string name =
        std::string(what) + "/" + std::to_string(s.width) + "x" + std::to_string(s.height);
    if (content != nullptr) {
        name += std::string("/") + content;
    }
    return name;
}

int Register() {
    lzo_init();
    for (Screen s : kScreens) {
        benchmark::RegisterBenchmark(Name("Memcpy", s, nullptr).c_str(), Memcpy, s)
            ->Unit(benchmark::kMicrosecond);
        for (Content content : kContents) {
            const char* cn = ContentName(content);
            benchmark::RegisterBenchmark(Name("Encode", s, cn).c_str(), Encode<CFrameSourceRig>, s,
                                         content)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("EncodeXorCopy", s, cn).c_str(), Encode<CXorCopyRig>,
                                         s, content)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("LzoCompress", s, cn).c_str(), LzoCompress, s,
                                         content)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("Decode", s, cn).c_str(), Decode, s, content)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("LzoDecompress", s, cn).c_str(), LzoDecompress, s,
                                         content)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("LzoDecoder", s, cn).c_str(), LzoDecoder, s, content)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("LzoEncoder", s, cn).c_str(), LzoEncoder, s, content)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

[[maybe_unused]] const int g_registered = Register();

}  // namespace

BENCHMARK_MAIN();
