// The viewer's trace lines while a TraceCapture lives. A header of its own:
// the viewer's trace hook cannot share a file with the intake's declarations.
#pragma once

#include <string>
#include <vector>

namespace livetest {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Every line so far, each with the line feed the trace function appends.
    std::vector<std::string> Lines() const;
    // Lines equal to line / starting with prefix.
    int Count(const std::string& line) const;
    int CountPrefix(const std::string& prefix) const;
    void Clear();
};

}  // namespace livetest
