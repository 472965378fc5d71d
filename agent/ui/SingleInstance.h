// One agent per device display. The first instance listens on a local socket
// named after the window title and the display; a later start connects to it,
// asks it to show its window and ends without a window of its own.
//
// The socket lives in $XDG_RUNTIME_DIR when set (else Qt's temporary folder)
// and accepts connections from the same user only.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        kFirst,       // this process is the instance; it listens now
        kHandedOver,  // another instance runs and was asked to show itself
        kUnavailable  // no socket could be made; run without the check
    };

    // serverName: see ServerName().
    explicit CSingleInstance(QString serverName);
    ~CSingleInstance() override;

    // The socket name for a window title and a display name: title + "-" +
    // display with every character other than letters, digits, '.', '_' and
    // '-' in the display replaced by '_'; an absolute path in $XDG_RUNTIME_DIR
    // when that is set.
    static QString ServerName(const QString& title, const QString& display);

    // Hands over to a running instance or becomes the instance. Blocks the
    // calling (user-interface) thread for at most about timeoutMs.
    Claim ClaimInstance(int timeoutMs = 2000);

    const QString& Name() const { return m_name; }

signals:
    // A later start asked this instance to show its window.
    void showRequested();

private:
    bool HandOver(int timeoutMs);
    bool Listen();
    void OnNewConnection();

    QString m_name;
    QLocalServer m_server;
};
