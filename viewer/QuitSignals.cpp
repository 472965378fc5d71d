/*
 * Passes signals from the pipe on to the UI thread: Install arms a notifier on it, and OnReadable
 * emits what TakeSignal gives.
 */
#include "viewer/QuitSignals.h"

#include <QSocketNotifier>

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent) {}

CQuitSignals::~CQuitSignals() {
    Uninstall();
}

bool CQuitSignals::Install() {
    if (!m_pipe.Install()) {
        return false;
    }
    m_pNotifier = new QSocketNotifier(m_pipe.ReadFd(), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitSignals::OnReadable);
    return true;
}

void CQuitSignals::OnReadable() {
    if (const int number = m_pipe.TakeSignal(); number != 0) {
        emit QuitRequested(number);
    }
}

void CQuitSignals::Uninstall() {
    // The notifier goes first, while the descriptor it watches is still open.
    delete m_pNotifier;
    m_pNotifier = nullptr;
    m_pipe.Uninstall();
}
