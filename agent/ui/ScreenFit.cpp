/*
 * Sets the widget's geometry explicitly, then changes only the minimised and maximised state bits,
 * so other window states such as full screen survive.
 */
#include "agent/ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void FitToScreen(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        widget->setGeometry(screen->availableGeometry());
    }
    widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}
