// A file written under a temporary name in its own folder and put in place
// by rename only once it is complete. A reader never meets a half-written
// file, and a write that fails (a full disk, a file-size limit, an encoder
// that gives up) leaves none behind: the temporary file is removed, and an
// older file of the name, if any, stays as it was.
//
// The temporary file is "<folder>/.<name>.XXXXXX" and gets the mode a file
// made by fopen would get (0666 less the umask). One thread uses an instance.
#pragma once

#include <cstdio>
#include <string>

class CReplacingFile {
public:
    CReplacingFile() = default;
    // Abandon, unless Commit has run.
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Opens the temporary file for writing path. 0, or the errno of what
    // failed: that of the folder (ENOENT, EACCES, ...) or, for an existing
    // file of that name that this user may not write, EACCES, as opening
    // that file itself would say.
    int Open(const std::string& path);
    // The stream to write to, from Open until Commit or Abandon; else null.
    std::FILE* Stream() const { return m_pFile; }
    // Flushes and closes the stream and renames the file onto path. 0 when
    // the file is in place; otherwise the errno of the step that failed
    // (ENOSPC, EFBIG, ...) and the temporary file is gone.
    int Commit();
    // Closes the stream and removes the temporary file; nothing otherwise.
    void Abandon();

private:
    std::FILE* m_pFile = nullptr;
    std::string m_strPath;
    std::string m_strTemporary;
};
