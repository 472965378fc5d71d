/*
 * Collects the viewer's trace lines in one process-wide list: the constructor empties it and then
 * installs Record as the sink, and the destructor removes the sink. List and sink are shared, so
 * only one TraceCapture should live at a time.
 */
#include "LiveTrace.h"

#include <mutex>

#include "viewer/Trace.h"

namespace livetest {

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

void Record(const char* line) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.emplace_back(line);
}

}  // namespace

TraceCapture::TraceCapture() {
    Clear();
    SetTraceSink(&Record);
}

TraceCapture::~TraceCapture() {
    SetTraceSink(nullptr);
}

std::vector<std::string> TraceCapture::Lines() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

int TraceCapture::Count(const std::string& line) const {
    int count = 0;
    for (const std::string& each : Lines()) {
        count += each == line ? 1 : 0;
    }
    return count;
}

int TraceCapture::CountPrefix(const std::string& prefix) const {
    int count = 0;
    for (const std::string& each : Lines()) {
        // rfind from position 0 can match only at the start, so the rest of the line is not
        // searched.
        count += each.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}

}  // namespace livetest
