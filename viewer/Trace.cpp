#include "viewer/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcViewerTrace, "vistrel.trace", QtWarningMsg)

namespace {
std::atomic<TraceSink> g_sink{nullptr};
}

TraceSink SetTraceSink(TraceSink sink) {
    return g_sink.exchange(sink);
}

bool ViewerTraceEnabled() {
    return g_sink.load() != nullptr || lcViewerTrace().isDebugEnabled();
}

void ViewerTrace(const char* format, ...) {
    const TraceSink sink = g_sink.load();
    const bool enabled = lcViewerTrace().isDebugEnabled();
    if (!sink && !enabled) {
        return;
    }
    char line[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    // Room is kept for the line feed and the terminator.
    int length = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) {
        length = 0;
        line[0] = '\0';
    } else if (length > static_cast<int>(sizeof line) - 2) {
        length = static_cast<int>(sizeof line) - 2;
    }
    line[length] = '\n';
    line[length + 1] = '\0';
    if (sink) {
        sink(line);
    }
    if (enabled) {
        // The logging back end ends every message with a line feed of its own.
        QMessageLogger(nullptr, 0, nullptr).debug(lcViewerTrace(), "%.*s", length, line);
    }
}
