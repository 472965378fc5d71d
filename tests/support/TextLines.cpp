/*
 * Cuts text at each line feed, keeping blank lines as empty strings.
 */
#include "tests/support/TextLines.h"

namespace test_support {

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        // After a final line feed start equals the size, so no extra empty line follows.
        start = end + 1;
    }
    return lines;
}

}  // namespace test_support
