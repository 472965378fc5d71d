// The viewer's cost per received frame, beside LZO decompression alone of the
// same payload.
//
//   DisplayFrame/<screen>/<content>/rot<r>  CFrameIntake::DisplayFrame (check,
//       safe decompression, reconstruction, conversion of the changed pixels
//       turned by r into a band, hand-off) and the UI thread's TakePicture
//       (the band copied into the display image: the paint copy)
//   LzoDecompress/<screen>/<content>        lzo1x_decompress_safe of the payload
//
// Contents: cursor_16x16 and text_line are small changes (16 and 12 rows);
// full_change rewrites every pixel. The same difference applied again and
// again toggles between two frames, a steady chain.
//
// Counters, each from a baseline timed inside the same benchmark, in rounds
// that time a batch of each side one after the other (the median over the
// rounds of the ratio; intake_us and decoder_us are median times of one call):
//   x_lzo      DisplayFrame time / lzo1x_decompress_safe of the payload
//   x_decoder  DisplayFrame time / DecodeLzo1x of the payload alone, into a
//              difference buffer whose dirty span carries over as in the
//              intake
//   x_decoder_spans  the same, against DecodeLzo1x that also reports the
//              spans it made, as the intake runs it (the spans' bookkeeping
//              is the difference between the two)
//   x_rot0     (rot90 only) DisplayFrame time / the same at rotation 0
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "session/FrameCompressor.h"
#include "session/FrameDecoder.h"
#include "session/LzoDecoder.h"
#include "session/ScreenFrameHeader.h"
#include "stream/intake/FrameIntake.h"

namespace {

struct Screen {
    std::int32_t width;
    std::int32_t height;
};

const Screen kScreens[] = {{240, 320}, {480, 640}, {800, 480}, {1024, 768}, {1920, 1080}};

enum class Content { kCursor, kTextLine, kFullChange };
const Content kContents[] = {Content::kCursor, Content::kTextLine, Content::kFullChange};

const char* ContentName(Content c) {
    switch (c) {
        case Content::kCursor:
            return "cursor_16x16";
        case Content::kTextLine:
            return "text_line";
        case Content::kFullChange:
            return "full_change";
    }
    return "";
}

// 5-5-5 pixels, raw rows; a desktop-like picture of flat areas and marks.
std::vector<std::uint16_t> Desktop(Screen s, std::mt19937& random) {
    std::vector<std::uint16_t> f(static_cast<std::size_t>(s.width) * s.height, 0x1CE7);
    for (std::int32_t y = 30; y < s.height * 2 / 3; ++y) {
        for (std::int32_t x = s.width / 10; x < s.width * 9 / 10; ++x) {
            f[static_cast<std::size_t>(y) * s.width + x] =
                (y % 14 > 2 && random() % 5 == 0) ? 0x0000 : 0x7FFF;
        }
    }
    return f;
}

std::vector<std::uint8_t> Message(Screen s, const std::vector<std::uint8_t>& difference) {
    const std::vector<std::uint8_t> payload = CFrameCompressor().CompressToVector(difference);
    ScreenFrameHeader header;
    header.dwFrameNo = 1;
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    header.wBitCount = 16;
    header.dwPixelFormat = kPixelFormat555;
    header.dwCompressed = 1;
    header.nWidth = static_cast<std::int16_t>(s.width);
    header.nHeight = static_cast<std::int16_t>(s.height);
    std::vector<std::uint8_t> message(kScreenFrameHeaderSize + payload.size());
    WriteScreenFrameHeader(header, message.data());
    std::copy(payload.begin(), payload.end(), message.begin() + kScreenFrameHeaderSize);
    return message;
}

// The first message (the picture against zeros) and the message of one change.
struct Case {
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> change;
    std::size_t frameSize = 0;
};

Case MakeCase(Screen s, Content content) {
    std::mt19937 random(42);
    const std::vector<std::uint16_t> before = Desktop(s, random);
    std::vector<std::uint16_t> after = before;
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint16_t& {
        return after[static_cast<std::size_t>(y) * s.width + x];
    };
    switch (content) {
        case Content::kCursor:
            for (std::int32_t y = s.height / 2; y < s.height / 2 + 16; ++y) {
                for (std::int32_t x = s.width / 2; x < s.width / 2 + 16; ++x) {
                    at(x, y) ^= 0x7FFF;
                }
            }
            break;
        case Content::kTextLine:
            for (std::int32_t y = s.height / 2; y < s.height / 2 + 12; ++y) {
                for (std::int32_t x = s.width / 10; x < s.width * 9 / 10; ++x) {
                    if (random() % 3 == 0) {
                        at(x, y) ^= 0x7FFF;
                    }
                }
            }
            break;
        case Content::kFullChange:
            for (auto& v : after) {
                v = static_cast<std::uint16_t>(random() | 1);
            }
            break;
    }
    Case c;
    c.frameSize = before.size() * 2;
    std::vector<std::uint8_t> raw(c.frameSize);
    std::vector<std::uint8_t> difference(c.frameSize);
    for (std::size_t i = 0; i < before.size(); ++i) {
        raw[2 * i] = static_cast<std::uint8_t>(before[i]);
        raw[2 * i + 1] = static_cast<std::uint8_t>(before[i] >> 8);
        const std::uint16_t d = before[i] ^ after[i];
        difference[2 * i] = static_cast<std::uint8_t>(d);
        difference[2 * i + 1] = static_cast<std::uint8_t>(d >> 8);
    }
    c.first = Message(s, raw);
    c.change = Message(s, difference);
    return c;
}

// Nanoseconds of one call of fn, from a batch of reps calls after one untimed
// call (which brings fn's memory back into the caches).
double BatchNs(const std::function<void()>& fn, int reps) {
    fn();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        fn();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / reps;
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Times fns[0] against each of the others in rounds: each round times a
// batch of every function one after the other (a batch lasts about 200 us),
// so that a change of the machine's load weighs on both sides of a ratio
// alike. *ns receives the median time of one call of each, *ratios the
// median over rounds of fns[0]'s time over fns[i]'s (ratios[0] = 1).
void TimeAgainst(const std::vector<std::function<void()>>& fns, std::vector<double>* ns,
                 std::vector<double>* ratios) {
    constexpr int kRounds = 41;
    std::vector<int> reps;
    for (const auto& fn : fns) {
        const double once = std::max(1.0, BatchNs(fn, 1));
        reps.push_back(static_cast<int>(std::clamp(200000.0 / once, 1.0, 256.0)));
    }
    std::vector<std::vector<double>> times(fns.size());
    std::vector<std::vector<double>> against(fns.size());
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> t(fns.size());
        for (std::size_t i = 0; i < fns.size(); ++i) {
            t[i] = BatchNs(fns[i], reps[i]);
            times[i].push_back(t[i]);
        }
        for (std::size_t i = 0; i < fns.size(); ++i) {
            against[i].push_back(t[0] / t[i]);
        }
    }
    ns->clear();
    ratios->clear();
    for (std::size_t i = 0; i < fns.size(); ++i) {
        ns->push_back(Median(times[i]));
        ratios->push_back(Median(against[i]));
    }
}

void DecompressOnce(const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>& out) {
    lzo_uint n = out.size();
    lzo1x_decompress_safe(message.data() + kScreenFrameHeaderSize,
                          message.size() - kScreenFrameHeaderSize, out.data(), &n, nullptr);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
}

// The viewer's trace sink with its trace off, as it runs by default: lines
// are not even formatted.
bool TraceOff(void*) {
    return false;
}
void DropTrace(void*, const char* text) {
    benchmark::DoNotOptimize(text);
}
const TraceSink kViewerTrace{&DropTrace, nullptr, &TraceOff};

// The decoder alone as the intake runs it: DecodeLzo1x of the change into a
// difference buffer whose dirty span carries over from call to call.
void DecodeOnce(const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>& out,
                ByteSpan* dirty, LzoMadeSpans* made = nullptr) {
    std::size_t produced = 0;
    DecodeLzo1x(message.data() + kScreenFrameHeaderSize, message.size() - kScreenFrameHeaderSize,
                out.data(), out.size(), &produced, dirty, made);
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
}

// One DisplayFrame of the change and the UI's TakePicture.
void ShowChange(CFrameIntake& intake, const Case& c) {
    intake.DisplayFrame(c.change.data(), static_cast<std::int32_t>(c.change.size()));
    intake.TakePicture();
    benchmark::DoNotOptimize(intake.GetDisplayImage().GetBits());
    benchmark::ClobberMemory();
}

void DisplayFrameBench(benchmark::State& state, Screen s, Content content, int rotation) {
    const Case c = MakeCase(s, content);
    std::vector<std::uint8_t> scratch(FrameBufferCapacity(static_cast<std::int32_t>(c.frameSize)));
    // As in the intake's decoder: the buffer starts as zeros (nothing dirty),
    // then the change toggles its bytes.
    std::vector<std::uint8_t> decoded(scratch.size(), 0);
    ByteSpan dirty{};
    // The same at rotation 0, the baseline of a turned case.
    std::optional<CFrameIntake> unturned;
    if (rotation != 0) {
        unturned.emplace(FrameIntakeCallbacks{}, kViewerTrace);
        unturned->DisplayFrame(c.first.data(), static_cast<std::int32_t>(c.first.size()));
        unturned->TakePicture();
    }

    CFrameIntake intake(FrameIntakeCallbacks{}, kViewerTrace);
    intake.SetUserRotation(rotation);
    intake.DisplayFrame(c.first.data(), static_cast<std::int32_t>(c.first.size()));
    intake.TakePicture();
    for (auto _ : state) {
        ShowChange(intake, c);
    }
    std::vector<std::uint8_t> decodedWithSpans(scratch.size(), 0);
    ByteSpan dirtyWithSpans{};
    LzoMadeSpans made;
    std::vector<std::function<void()>> fns = {
        [&] { ShowChange(intake, c); }, [&] { DecodeOnce(c.change, decoded, &dirty); },
        [&] { DecodeOnce(c.change, decodedWithSpans, &dirtyWithSpans, &made); }};
    if (rotation != 0) {
        fns.push_back([&] { ShowChange(*unturned, c); });
    }
    std::vector<double> ns;
    std::vector<double> ratios;
    TimeAgainst(fns, &ns, &ratios);
    state.counters["intake_us"] = ns[0] / 1000.0;
    state.counters["decoder_us"] = ns[1] / 1000.0;
    state.counters["x_decoder"] = ratios[1];
    state.counters["x_decoder_spans"] = ratios[2];
    if (rotation != 0) {
        state.counters["x_rot0"] = ratios[3];
    }
    // liblzo2 writes the whole frame each call, which would push the others'
    // memory out of the caches: timed against the intake on its own.
    TimeAgainst({fns[0], [&] { DecompressOnce(c.change, scratch); }}, &ns, &ratios);
    state.counters["x_lzo"] = ratios[1];
    state.counters["compressed"] = static_cast<double>(c.change.size() - kScreenFrameHeaderSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.frameSize));
}

void LzoDecompressBench(benchmark::State& state, Screen s, Content content) {
    const Case c = MakeCase(s, content);
    std::vector<std::uint8_t> out(FrameBufferCapacity(static_cast<std::int32_t>(c.frameSize)));
    for (auto _ : state) {
        DecompressOnce(c.change, out);
    }
    state.counters["compressed"] = static_cast<double>(c.change.size() - kScreenFrameHeaderSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.frameSize));
}

std::string Name(const char* what, Screen s, Content content) {
    return std::string(what) + "/" + std::to_string(s.width) + "x" + std::to_string(s.height) +
           "/" + ContentName(content);
}

int Register() {
    lzo_init();
    for (Screen s : kScreens) {
        for (Content content : kContents) {
            for (int rotation : {0, 90}) {
                benchmark::RegisterBenchmark(
                    (Name("DisplayFrame", s, content) + "/rot" + std::to_string(rotation)).c_str(),
                    DisplayFrameBench, s, content, rotation)
                    ->Unit(benchmark::kMicrosecond);
            }
            benchmark::RegisterBenchmark(Name("LzoDecompress", s, content).c_str(),
                                         LzoDecompressBench, s, content)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

[[maybe_unused]] const int g_registered = Register();

}  // namespace

BENCHMARK_MAIN();
