// Real files in temporary folders for the agent tests.
#pragma once

#include <string>

namespace agent_test {

// A fresh folder under the system's temporary folder, removed with its
// content at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes content to path (replacing it); false on failure.
bool WriteFile(const std::string& path, const std::string& content);

}  // namespace agent_test
