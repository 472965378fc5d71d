/*
 * Keeps running totals of decoded messages and turns two readings of them into rates, so the
 * counters are never reset.
 */
#include "stream/link/LinkMeter.h"

void CLinkMeter::CountFrame(std::int64_t bodyBytes, std::int32_t width, std::int32_t height) {
    // A rejected message changes no counter, so frames and bytes stay in step.
    if (bodyBytes <= 0 || width <= 0 || height <= 0) {
        return;
    }
    m_nFrames.fetch_add(1);
    m_nBytes.fetch_add(static_cast<std::uint64_t>(bodyBytes));
    // Widened before multiplying, as 65536 x 32768 would already overflow 32 bits.
    m_nPictureBytes.fetch_add(static_cast<std::uint64_t>(width) *
                              static_cast<std::uint64_t>(height) * 2);
}

LinkCounts CLinkMeter::Read() const {
    LinkCounts counts;
    counts.nFrames = m_nFrames.load();
    counts.nBytes = m_nBytes.load();
    counts.nPictureBytes = m_nPictureBytes.load();
    return counts;
}

LinkRates RatesBetween(const LinkCounts& earlier, const LinkCounts& later, std::int64_t elapsedMs) {
    LinkRates rates;
    // The counts are unsigned: a smaller later one would wrap to a huge difference.
    if (elapsedMs <= 0 || later.nFrames < earlier.nFrames || later.nBytes < earlier.nBytes) {
        return rates;
    }
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    const auto bytes = static_cast<double>(later.nBytes - earlier.nBytes);
    rates.dFramesPerSecond = static_cast<double>(later.nFrames - earlier.nFrames) / seconds;
    rates.dKilobytesPerSecond = bytes / 1024.0 / seconds;
    // 100 x 50 pixels received in 2000 bytes give 10000 / 2000 = 5.
    if (bytes > 0 && later.nPictureBytes >= earlier.nPictureBytes) {
        rates.dCompressionRatio =
            static_cast<double>(later.nPictureBytes - earlier.nPictureBytes) / bytes;
    }
    return rates;
}
