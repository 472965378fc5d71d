// A program's or a console's output as lines.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The lines of text, without their line feeds (nor a carriage return before
// one); a last line without a line feed counts too.
std::vector<std::string> TextLines(const std::string& text);

}  // namespace test_support
