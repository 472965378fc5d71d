// viewer_language_probe: starts the viewer as quillmoor does (its application
// object, InitInstance) in the language of its environment, writes what the
// user would read, one line each, and ends as File > Exit does:
//   menus <the menu bar's titles, joined by "|">
//   cancel <the text of Qt's own Cancel button>
//   idle <the status bar's idle text>
// No message box is shown: each goes to stderr instead. The transport is not
// started, and the frame listens on the loopback port given as the only
// argument, never on the viewer's own.
#include <cstdio>
#include <cstdlib>

#include <QDialogButtonBox>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>

#include "viewer/MainFrame.h"
#include "viewer/MessageBox.h"
#include "viewer/Strings.h"
#include "viewer/ViewerApp.h"

namespace {

int NoTransport() {
    return 0;
}

void PrintMessage(QWidget*, const QString& caption, const QString& text, QMessageBox::Icon) {
    std::fprintf(stderr, "message %s: %s\n", caption.toUtf8().constData(),
                 text.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
    SetMessageBoxHook(&PrintMessage);
    CViewerApp app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewer_language_probe PORT\n");
        return 2;
    }
    app.SetTransport(&NoTransport, &NoTransport);
    MainFrameOptions options;
    options.nListenPort = std::atoi(argv[1]);
    app.SetFrameOptions(options);
    if (!app.InitInstance() || app.MainFrame() == nullptr) {
        app.ExitInstance();
        return 1;
    }
    QStringList menus;
    for (const QAction* menu : app.MainFrame()->menuBar()->actions()) {
        menus << menu->text();
    }
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    std::printf("menus %s\ncancel %s\nidle %s\n", menus.join(QLatin1Char('|')).toUtf8().constData(),
                buttons.button(QDialogButtonBox::Cancel)->text().toUtf8().constData(),
                LoadString(AFX_IDS_IDLEMESSAGE).toUtf8().constData());
    std::fflush(stdout);
    return app.ExitInstance();
}
