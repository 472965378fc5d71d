// The agent's pictures, drawn from the SVG resources: program icon 101 and
// banner bitmap 106.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

inline constexpr int IDI_PROGRAM = 101;
inline constexpr int IDB_BANNER = 106;

// Icon 101 with pixmaps from 16 x 16 (the notification area) to 64 x 64.
QIcon ProgramIcon();

// Icon 101 or bitmap 106 rendered to fit size, keeping its aspect ratio; a
// null pixmap for another id or an empty size.
QPixmap ArtPixmap(int id, const QSize& size);
