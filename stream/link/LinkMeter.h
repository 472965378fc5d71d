// What the live link measures for the status bar: screen messages decoded,
// the bytes they came in and the bytes of the pictures they made, and the
// result of the last attempt to listen. Counted on the service threads,
// read on any thread; every field is atomic, and a reading may mix counts
// of two messages (they are figures for a person, once a second).
#pragma once

#include <atomic>
#include <cstdint>

// A reading of the counters since the link was made.
struct LinkCounts {
    std::uint64_t nFrames = 0;        // screen messages decoded into a picture
    std::uint64_t nBytes = 0;         // their bodies, as received
    std::uint64_t nPictureBytes = 0;  // the device pixels they stood for (2 bytes each)
};

// Per-second figures between two readings.
struct LinkRates {
    double dFramesPerSecond = 0;
    double dKilobytesPerSecond = 0;  // 1 kB = 1024 bytes of received bodies
    double dCompressionRatio = 0;    // picture bytes per received byte; 0 when none
};

// The figures from earlier to later taken elapsedMs apart (0 or less: zeros).
LinkRates RatesBetween(const LinkCounts& earlier, const LinkCounts& later, std::int64_t elapsedMs);

class CLinkMeter {
public:
    // Service thread: one screen message of bodyBytes was decoded into a
    // width x height picture.
    void CountFrame(std::int64_t bodyBytes, std::int32_t width, std::int32_t height);
    // Any thread.
    LinkCounts Read() const;

    // The transport's result of the last listen (0 = listening; else a
    // transport code, 10000 + errno for the socket layer, e.g. 10098 when the
    // port is taken). Any thread.
    void SetListenResult(int result) { m_nListenResult.store(result); }
    int GetListenResult() const { return m_nListenResult.load(); }

private:
    std::atomic<std::uint64_t> m_nFrames{0};
    std::atomic<std::uint64_t> m_nBytes{0};
    std::atomic<std::uint64_t> m_nPictureBytes{0};
    std::atomic<int> m_nListenResult{0};
};
