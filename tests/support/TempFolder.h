// A temporary folder of one test and the whole-file helpers tests use on it.
#pragma once

#include <string>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), mode 0700, removed with all it
// holds at destruction. Path() is empty when it could not be made.
class TempFolder {
public:
    // prefix: the start of the folder's name (followed by six random letters).
    explicit TempFolder(const std::string& prefix = "vistrel-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Path() + "/" + name, made (mode 0700, with the folders above it) when missing.
    std::string Folder(const std::string& name) const;

private:
    std::string m_path;
};

// The whole content of a file into *bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Writes bytes as the whole file (made or replaced) with mode; false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// Whether anything (also a dangling symbolic link) is at path.
bool PathExists(const std::string& path);

// A program or library of the build, in <build>/bin.
std::string BuildBinPath(const std::string& name);

}  // namespace test_support
