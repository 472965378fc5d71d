// SIGINT and SIGTERM turned into bytes on a pipe (the self-pipe), so that a
// program ends the way its own Exit does, outside the signal handler: its
// event loop watches ReadFd() and, when it is readable, calls TakeSignal and
// ends. The handler only writes one byte (the signal's number).
//
// One object at a time may be installed in a process (the handlers are the
// process's); it restores the default handlers when it goes. Install,
// TakeSignal and the destructor run on one thread.
#pragma once

class CQuitSignalPipe {
public:
    CQuitSignalPipe() = default;
    ~CQuitSignalPipe() { Uninstall(); }
    CQuitSignalPipe(const CQuitSignalPipe&) = delete;
    CQuitSignalPipe& operator=(const CQuitSignalPipe&) = delete;

    // Takes over SIGINT and SIGTERM. False (nothing changed) when the pipe or
    // a handler could not be set up, or another object holds them.
    bool Install();
    void Uninstall();
    bool IsInstalled() const { return m_fds[0] >= 0; }

    // The pipe's read end (non-blocking), or -1 while not installed.
    int ReadFd() const { return m_fds[0]; }
    // Empties the pipe: the number of the last signal that arrived, 0 for
    // none (several in a row come as one).
    int TakeSignal();

private:
    int m_fds[2] = {-1, -1};
};
