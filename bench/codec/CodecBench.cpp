// Frame codec costs per frame, each beside its baselines: a memcpy of the same
// frame and LZO1X-1 compression / safe decompression alone of the same
// difference.
//
//   Encode/<screen>/<content>         difference + LZO1X-1 + reference update
//   Decode/<screen>/<content>         check + safe decompression + reconstruction
//                                     + conversion of the changed rows
//   LzoCompress/<screen>/<content>    lzo1x_1_compress of the difference alone
//   LzoDecompress/<screen>/<content>  lzo1x_decompress_safe of it alone
//   Memcpy/<screen>                   memcpy of S bytes
//
// Counters: compressed = payload bytes; x_memcpy = time / memcpy time of the
// same frame; x_lzo = Encode time / LzoCompress time, or Decode time /
// LzoDecompress time (both baselines timed inside the same benchmark).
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
#include "session/PixelConversion.h"
#include "session/ScreenFrameHeader.h"

namespace {

struct Screen {
    std::int32_t width;
    std::int32_t height;
};

const Screen kScreens[] = {{240, 320}, {480, 640}, {800, 480}, {1024, 768}, {1920, 1080}};

enum class Content { kFirstFrame, kTextLine, kScroll, kRandom };
const Content kContents[] = {Content::kFirstFrame, Content::kTextLine, Content::kScroll,
                             Content::kRandom};

const char* ContentName(Content c) {
    switch (c) {
        case Content::kFirstFrame:
            return "first_frame";
        case Content::kTextLine:
            return "text_line";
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
    std::vector<std::uint8_t> payload(CFrameCompressor::MaxCompressedSize(c.Size()));
    CFrameCompressor compressor;
    compressor.Init();
    payload.resize(compressor.Compress(c.difference.data(), c.Size(), payload.data()));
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

double LzoCompressNs(const Case& c, std::vector<std::uint8_t>& out) {
    return MedianNs([&] {
        lzo_uint n = 0;
        lzo1x_1_compress(c.difference.data(), c.Size(), out.data(), &n, g_lzoWork);
        benchmark::DoNotOptimize(n);
    });
}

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

void Encode(benchmark::State& state, Screen s, Content content) {
    Case c = MakeCase(s, content);
    const std::size_t size = c.Size();
    std::vector<std::uint8_t> reference = c.before;
    std::vector<std::uint8_t> message(kScreenFrameHeaderSize + 2 * size + 1);
    std::vector<std::uint8_t> scratch(message.size());
    const double memcpyNs = MemcpyNs(size);
    const double lzoNs = LzoCompressNs(c, scratch);
    CFrameCompressor compressor;
    compressor.Init();
    // Captures alternate between the two frames, so every iteration encodes
    // the same difference against the previous capture.
    const std::uint8_t* captures[2] = {c.after.data(), c.before.data()};
    std::size_t i = 0;
    std::uint32_t compressed = 0;
    TimedLoop(state, memcpyNs, lzoNs, [&] {
        const std::uint8_t* current = captures[i++ & 1];
        if (DiffFrame(current, reference.data(), size)) {
            compressed = compressor.Compress(reference.data(), size,
                                             message.data() + kScreenFrameHeaderSize);
        }
        std::memcpy(reference.data(), current, size);
        benchmark::DoNotOptimize(compressed);
        benchmark::ClobberMemory();
    });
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
        ChangedRows rows;
        if (decoder.Decode(c.message.data(), c.message.size(), &info, &rows) ==
            FrameDecodeResult::kOk) {
            const std::size_t first = static_cast<std::size_t>(rows.nFirst);
            ConvertRows(info.header.dwPixelFormat != kPixelFormat555,
                        decoder.Reconstruction() + first * s.width * 2, s.width, rows.nCount,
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
            benchmark::RegisterBenchmark(Name("Encode", s, cn).c_str(), Encode, s, content)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("LzoCompress", s, cn).c_str(), LzoCompress, s,
                                         content)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("Decode", s, cn).c_str(), Decode, s, content)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("LzoDecompress", s, cn).c_str(), LzoDecompress, s,
                                         content)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

[[maybe_unused]] const int g_registered = Register();

}  // namespace

BENCHMARK_MAIN();
