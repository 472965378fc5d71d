// One agent per device screen, keyed on the X server itself. The instance
// owns the selection "_VISTREL_AGENT_S<screen>" of the device's X server
// through an unmapped window of its own; a later start on the same server
// and screen finds the owner however its display is named (":0", ":0.0",
// "unix:0", from another environment or runtime folder), sends that window
// the client message "_VISTREL_AGENT_SHOW" and ends without a window of its
// own. The server drops the selection when the instance's connection ends,
// so an ended instance leaves nothing behind.
//
// The X server is the boundary of who may ask: any client it lets in may
// already work every window of the screen, and the request only shows the
// agent's window.
//
// Without an X server (the framebuffer back end draws on the console) the
// console is the key: a local socket "Norvale Vistrel-console" in a folder
// only the user can enter: $XDG_RUNTIME_DIR when it is one, else
// "vistrel-<uid>" in the temporary folder ($TMPDIR or /tmp), made with mode
// 0700; when that folder belongs to someone else or is open to others, the
// start runs without the check. A later start connects and writes "show",
// but only to a listener of the same user (SO_PEERCRED), and the instance
// takes requests only from the same user.
//
// User-interface thread only; showRequested is emitted from its event loop.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        kFirst,       // this process is the instance; it owns the key now
        kHandedOver,  // another instance runs and was asked to show itself
        kUnavailable  // neither key could be taken; run without the check
    };

    // display: the X display name as in DISPLAY (empty: $DISPLAY).
    explicit CSingleInstance(QString display = {});
    ~CSingleInstance() override;

    // The selection's name for a screen number.
    static QString SelectionName(int screen);

    // The folder of the console's socket, by the rule above (the fallback
    // may not exist yet), and the socket's absolute path in it.
    static QString ConsoleFolder();
    static QString ConsoleSocketName();

    // Hands over to a running instance or becomes the instance. Blocks the
    // calling thread for a few round trips to the X server, or without one
    // for at most about 2 s on the console's socket.
    Claim ClaimInstance();

signals:
    // A later start asked this instance to show its window.
    void showRequested();

private:
    struct XState;

    bool Connect();
    Claim ClaimSelection();
    void ReadEvents();

    Claim ClaimConsole();
    bool HandOver(const QString& name);
    void OnNewConnection();

    const QString m_display;
    std::unique_ptr<XState> m_x;
    QSocketNotifier* m_notifier = nullptr;
    QLocalServer m_server;
};
