/*
 * Formats printf-style text and hands it to the sink's callback.
 */
#include "stream/intake/TraceSink.h"

#include <cstdarg>
#include <cstdio>

void TraceLine(const TraceSink& sink, const char* format, ...) {
    if (sink.pfnTrace == nullptr || (sink.pfnEnabled != nullptr && !sink.pfnEnabled(sink.pUser))) {
        return;
    }
    // On the stack, so concurrent calls share no buffer.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink.pfnTrace(sink.pUser, text);
}
