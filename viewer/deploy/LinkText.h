// The device link's messages in the user's language: each source text is
// English, marked with QT_TRANSLATE_NOOP("quillmoor", ...) where it is
// written, looked up in the viewer's catalogue, and its %1, %2, %3 places
// filled in one pass (a value that holds "%2" is never filled in again).
#pragma once

#include <string>

namespace linktext {

std::string Tr(const char* source);
std::string Tr(const char* source, const std::string& a1);
std::string Tr(const char* source, const std::string& a1, const std::string& a2);
std::string Tr(const char* source, const std::string& a1, const std::string& a2,
               const std::string& a3);

}  // namespace linktext
