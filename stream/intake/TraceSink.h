// Where the intake writes its diagnostic trace lines: a function of the
// owner's, with the owner's user value. The viewer plugs in its trace
// function; tests record the lines.
#pragma once

struct TraceSink {
    // Receives one trace line: the format expanded exactly as given (a line
    // feed only where the format has one), at most 1023 characters; the
    // owner's trace function adds its own line feed when it writes the line
    // out. Called from the service threads and the UI thread, possibly at the
    // same time, so it must be thread-safe; it must not block on the UI
    // thread. Null: traces are discarded.
    void (*pfnTrace)(void* user, const char* text) = nullptr;
    void* pUser = nullptr;
    // Whether the owner writes trace lines out at all just now (same threads
    // and rules as pfnTrace); false skips the formatting. Null: always.
    bool (*pfnEnabled)(void* user) = nullptr;
};

// Formats into a 1024-byte buffer (longer output is cut) and hands the text
// to the sink.
void TraceLine(const TraceSink& sink, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
