/*
 * Creates and deletes scratch folders and moves whole files to and from strings byte for byte, in
 * binary mode.
 */
#include "TestFiles.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace agent_test {

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vistrel-agent-XXXXXX").string();
    // mkdtemp overwrites the X characters inside pattern itself. When it fails, m_path stays
    // empty, which the destructor checks.
    if (char* made = ::mkdtemp(pattern.data()); made != nullptr) {
        m_path = made;
    }
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing filesystem_error.
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace agent_test
