// SIGINT and SIGTERM as a request to end the program the way File > Exit
// does, so that the settings are written and the lock removed. The handler
// only writes one byte into a pipe (core/QuitSignalPipe.h); a socket notifier
// on the pipe's other end raises QuitRequested on the UI thread, where the
// program ends.
//
// One object at a time may be installed in a process (the handlers are the
// process's); it restores the default handlers when it goes. UI thread.
#pragma once

#include <QObject>

#include "core/QuitSignalPipe.h"

class QSocketNotifier;

class CQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit CQuitSignals(QObject* parent = nullptr);
    ~CQuitSignals() override;

    // Takes over SIGINT and SIGTERM. False (nothing changed) when the pipe or
    // a handler could not be set up, or another object holds them.
    bool Install();
    bool IsInstalled() const { return m_pipe.IsInstalled(); }

signals:
    // A SIGINT or SIGTERM arrived; once per arrival (several in a row may
    // come as one).
    void QuitRequested(int signalNumber);

private:
    void OnReadable();
    void Uninstall();

    CQuitSignalPipe m_pipe;
    QSocketNotifier* m_pNotifier = nullptr;
};
