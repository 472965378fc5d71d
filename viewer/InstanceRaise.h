// How a second start of the viewer brings the running one forward: the
// running instance listens on a local socket of this user beside the
// user's lock, in the user's own lock folder ("<lock folder>/quillmoor-<uid>.raise"); a second
// instance, refused by the lock, connects, writes "raise\n" and ends. The
// running instance then shows, raises and focuses its window. Nothing else
// is said over the socket, and the second instance reads and writes no
// settings. UI thread.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class CInstanceRaise : public QObject {
    Q_OBJECT
public:
    explicit CInstanceRaise(QObject* parent = nullptr);

    // The socket's path for the lock folder and the current user.
    static QString SocketPath(const QString& lockFolder);

    // Running instance: listens (a socket left by an ended instance is
    // replaced, as the caller holds the lock). False when it cannot listen.
    bool Listen(const QString& lockFolder);
    // Second instance: asks the running one to come forward; waits at most
    // timeoutMs. False when no running instance of this user answered.
    static bool AskRunningInstance(const QString& lockFolder, int timeoutMs = 2000);

signals:
    // A second instance asked for the window.
    void RaiseRequested();

private:
    void OnConnection();

    QLocalServer* m_pServer = nullptr;
};
