// The viewer's diagnostic trace: lines for developers, never shown to the
// user. They go to the Qt logging category "vistrel.trace" at debug level,
// which is off unless enabled, e.g. QT_LOGGING_RULES="vistrel.trace.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcViewerTrace)

// Size of the buffer one trace line is formatted into, terminator included.
inline constexpr int kTraceBufferSize = 1024;

// Formats printf-style into a 1024-byte buffer (cut to fit), appends a line
// feed and writes the line. A format that already ends in "\n" therefore
// yields an empty line after it. Any thread may call it.
void ViewerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether ViewerTrace writes lines just now (the category is enabled or a
// test sink is set); any thread.
bool ViewerTraceEnabled();

// Test hook: when set, every trace line (with its appended line feed) is
// also handed to sink, on the calling thread, whether or not the category
// is enabled. Returns the previous sink. Null removes it.
using TraceSink = void (*)(const char* line);
TraceSink SetTraceSink(TraceSink sink);
