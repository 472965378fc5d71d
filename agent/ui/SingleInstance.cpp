#include "agent/ui/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

namespace {

constexpr char kShowMessage[] = "_VISTREL_AGENT_SHOW";
// Owners that vanish between the look-up and the request are retried.
constexpr int kClaimAttempts = 5;
// What a later start writes to the first instance on the console's socket.
constexpr char kShowRequest[] = "show\n";
constexpr int kSocketWaitMs = 2000;
constexpr char kConsoleSocketName[] = "Norvale Vistrel-console";

// A folder that only this user can enter: a directory (not a link to one)
// owned by the effective user, closed to group and others.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// Whether the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t InternAtom(xcb_connection_t* connection, const QByteArray& name) {
    XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr));
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply != nullptr) {
        atom = reply->atom;
    }
    return atom;
}

}  // namespace

struct CSingleInstance::XState {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;  // owns the selection once this is the instance
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t show = XCB_ATOM_NONE;

    ~XState() {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }
};

CSingleInstance::CSingleInstance(QString display) : m_display(std::move(display)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
}

CSingleInstance::~CSingleInstance() {
    m_server.close();
}

QString CSingleInstance::SelectionName(int screen) {
    return QStringLiteral("_VISTREL_AGENT_S%1").arg(screen);
}

bool CSingleInstance::Connect() {
    auto x = std::make_unique<XState>();
    const QByteArray name = m_display.toLocal8Bit();
    int screenNumber = 0;
    x->connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (x->connection == nullptr || xcb_connection_has_error(x->connection) != 0) {
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x->connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0 || screens.data == nullptr) {
        return false;
    }
    x->root = screens.data->root;
    x->selection = InternAtom(x->connection, SelectionName(screenNumber).toLatin1());
    x->show = InternAtom(x->connection, QByteArray(kShowMessage));
    if (x->selection == XCB_ATOM_NONE || x->show == XCB_ATOM_NONE) {
        return false;
    }
    m_x = std::move(x);
    return true;
}

QString CSingleInstance::ConsoleFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
        IsPrivateFolder(QFile::encodeName(runtime))) {
        return QDir::cleanPath(runtime);
    }
    return QDir(QDir::tempPath()).filePath(QStringLiteral("vistrel-%1").arg(::geteuid()));
}

QString CSingleInstance::ConsoleSocketName() {
    return QDir(ConsoleFolder()).filePath(QString::fromLatin1(kConsoleSocketName));
}

CSingleInstance::Claim CSingleInstance::ClaimInstance() {
    if (m_x == nullptr && !Connect()) {
        m_x.reset();
        return ClaimConsole();
    }
    return ClaimSelection();
}

CSingleInstance::Claim CSingleInstance::ClaimSelection() {
    xcb_connection_t* c = m_x->connection;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        // The grab makes the look-up and the taking of the selection one step
        // for every other client, so two starts never both become the instance.
        xcb_grab_server(c);
        XReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_x->selection), nullptr));
        if (owner == nullptr) {
            xcb_ungrab_server(c);
            break;
        }
        if (owner->owner == XCB_WINDOW_NONE) {
            m_x->window = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, m_x->window, m_x->root, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_set_selection_owner(c, m_x->window, m_x->selection, XCB_CURRENT_TIME);
            xcb_ungrab_server(c);
            XReply<xcb_get_selection_owner_reply_t> now(xcb_get_selection_owner_reply(
                c, xcb_get_selection_owner(c, m_x->selection), nullptr));
            if (now == nullptr || now->owner != m_x->window) {
                break;
            }
            m_notifier =
                new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &CSingleInstance::ReadEvents);
            // Events read along with the replies above wait in the queue.
            QTimer::singleShot(0, this, &CSingleInstance::ReadEvents);
            return Claim::kFirst;
        }
        xcb_ungrab_server(c);

        // With an empty event mask the event goes to the client that made
        // the window: the running instance.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = owner->owner;
        message.type = m_x->show;
        xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, owner->owner, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&message));
        XReply<xcb_generic_error_t> error(xcb_request_check(c, sent));
        if (error == nullptr) {
            return Claim::kHandedOver;
        }
        // The owner ended meanwhile: look again.
    }
    m_x.reset();
    return Claim::kUnavailable;
}

void CSingleInstance::ReadEvents() {
    if (m_x == nullptr) {
        return;
    }
    while (xcb_generic_event_t* raw = xcb_poll_for_event(m_x->connection)) {
        XReply<xcb_generic_event_t> event(raw);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            continue;
        }
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        if (message->window == m_x->window && message->type == m_x->show) {
            emit showRequested();
        }
    }
    if (xcb_connection_has_error(m_x->connection) != 0) {
        // The server went away; nothing more can ask.
        m_notifier->setEnabled(false);
    }
}

CSingleInstance::Claim CSingleInstance::ClaimConsole() {
    // The fallback folder is made here; one that someone else made or opened
    // is no place for the key (anyone who can reach the socket could take
    // it): then the start runs without the check.
    const QByteArray folder = QFile::encodeName(ConsoleFolder());
    (void)::mkdir(folder.constData(), 0700);
    if (!IsPrivateFolder(folder)) {
        return Claim::kUnavailable;
    }
    const QString name = ConsoleSocketName();
    if (HandOver(name)) {
        return Claim::kHandedOver;
    }
    if (m_server.listen(name)) {
        return Claim::kFirst;
    }
    // Another start may have begun listening in between; otherwise the name
    // is held by a socket file that an ended instance left behind.
    if (HandOver(name)) {
        return Claim::kHandedOver;
    }
    QLocalServer::removeServer(name);
    return m_server.listen(name) ? Claim::kFirst : Claim::kUnavailable;
}

bool CSingleInstance::HandOver(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kSocketWaitMs)) {
        return false;
    }
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        // Not an instance of this user: nothing is handed to it.
        socket.abort();
        return false;
    }
    socket.write(kShowRequest, sizeof kShowRequest - 1);
    const bool written = socket.waitForBytesWritten(kSocketWaitMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kSocketWaitMs);
    }
    return written;
}

void CSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            // Only a later start of this user may ask.
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
