// The millisecond clock both programs time their cycles and deadlines with.
#pragma once

#include <cstdint>

// A monotonic millisecond count truncated to 32 bits, as the system tick
// count: it wraps after about 49.7 days, so callers compare two readings by
// their unsigned difference (now - then), never by order. Any thread.
std::uint32_t TickCount();
