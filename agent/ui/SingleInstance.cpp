#include "agent/ui/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>

namespace {

// What a later start writes to the first instance.
constexpr char kShowRequest[] = "show\n";

}  // namespace

CSingleInstance::CSingleInstance(QString serverName) : m_name(std::move(serverName)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
}

CSingleInstance::~CSingleInstance() {
    m_server.close();
}

QString CSingleInstance::ServerName(const QString& title, const QString& display) {
    QString cleaned = display;
    for (QChar& c : cleaned) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        if (!plain) {
            c = u'_';
        }
    }
    const QString name = title + u'-' + cleaned;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        return QDir(runtime).filePath(name);
    }
    return name;
}

CSingleInstance::Claim CSingleInstance::ClaimInstance(int timeoutMs) {
    if (HandOver(timeoutMs)) {
        return Claim::kHandedOver;
    }
    if (Listen()) {
        return Claim::kFirst;
    }
    // Another start may have begun listening in between; otherwise the name
    // is held by a socket file that an ended instance left behind.
    if (HandOver(timeoutMs)) {
        return Claim::kHandedOver;
    }
    QLocalServer::removeServer(m_name);
    return Listen() ? Claim::kFirst : Claim::kUnavailable;
}

bool CSingleInstance::HandOver(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kShowRequest, sizeof kShowRequest - 1);
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return written;
}

bool CSingleInstance::Listen() {
    return m_server.listen(m_name);
}

void CSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        auto received = std::make_shared<QByteArray>();
        auto consume = [this, guard, received] {
            if (guard == nullptr) {
                return;
            }
            received->append(guard->readAll());
            if (received->contains('\n')) {
                received->clear();
                emit showRequested();
            } else if (received->size() > 64) {
                received->clear();  // not a request of ours
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, consume);
        connect(socket, &QLocalSocket::disconnected, this, [guard, consume] {
            consume();
            if (guard != nullptr) {
                guard->deleteLater();
            }
        });
        if (socket->bytesAvailable() > 0) {
            consume();
        }
    }
}
