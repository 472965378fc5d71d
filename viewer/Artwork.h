// The program's pictures, made for it and compiled in as SVG sources
// (viewer/art/*.svg); they are drawn when asked for. UI thread.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// A bitmap resource at its own size: 132 / 130 / 131, the normal, hot and
// disabled toolbar strips (ten 40 x 40 cells in button order; the hot strip
// is the normal artwork in a brighter palette, the disabled strip a lighter
// grey pass of it); 146, the about banner. A null image for any other id.
// Transparent pixels are 0 in all four channels.
QImage LoadBitmapResource(int id);

// An icon resource: 128, the program icon (any size); 133 and 134, the
// connected and not-connected status icons (16 x 16). Null for any other id.
QIcon LoadIconResource(int id);
// An icon resource drawn at size x size.
QPixmap LoadIconPixmap(int id, int size);
