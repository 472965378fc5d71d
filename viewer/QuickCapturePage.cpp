#include "viewer/QuickCapturePage.h"

#include <QPalette>

CQuickCapturePage::CQuickCapturePage(SettingsStore* settings, QWidget* parent)
    : QWidget(parent), m_pSettings(settings) {
    setObjectName(QStringLiteral("CQuickCapturePage"));
    setFixedSize(kPageSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
}
