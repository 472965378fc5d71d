/*
 * Carries a one-line request between two processes over a local socket. Both sides derive the path
 * from SocketPath, so they meet only when given the same lock folder under the same user id.
 * Listen sets up the server, OnConnection turns a matching request into RaiseRequested, and
 * AskRunningInstance is the blocking client side.
 */
#include "viewer/InstanceRaise.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char kRaiseRequest[] = "raise\n";
// Leaves out the terminating zero, so six bytes travel.
constexpr qsizetype kRequestLength = sizeof kRaiseRequest - 1;

}  // namespace

CInstanceRaise::CInstanceRaise(QObject* parent) : QObject(parent) {}

QString CInstanceRaise::SocketPath(const QString& lockFolder) {
    QString folder = lockFolder;
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder + QStringLiteral("quillmoor-%1.raise").arg(::getuid());
}

bool CInstanceRaise::Listen(const QString& lockFolder) {
    const QString path = SocketPath(lockFolder);
    // A repeated call replaces the earlier server; on the first call the pointer is null and the
    // delete does nothing.
    delete m_pServer;
    m_pServer = new QLocalServer(this);
    // Must precede listen, which applies the access option when it creates the socket.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left behind would make listen fail.
    QLocalServer::removeServer(path);
    if (!m_pServer->listen(path)) {
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceRaise::OnConnection);
    return true;
}

void CInstanceRaise::OnConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one request is understood; anything longer ends the talk.
            const QByteArray request = socket->read(kRequestLength);
            if (request == QByteArray(kRaiseRequest, kRequestLength)) {
                emit RaiseRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool CInstanceRaise::AskRunningInstance(const QString& lockFolder, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath(lockFolder));
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kRaiseRequest, kRequestLength);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    // The running instance closes once it has the request.
    socket.waitForDisconnected(timeoutMs);
    return sent;
}
