// Drawing the program's compiled-in SVG artwork into images. UI thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The bytes of a compiled-in resource (":/vistrel/art/..."); empty when the
// path is null or names nothing.
QByteArray ReadSvgResource(const char* path);

// The SVG drawn antialiased on a transparent image of the given format, at
// size or, when size is empty, at the drawing's own size. A null image when
// the SVG does not parse or the image cannot be made.
QImage RenderSvg(const QByteArray& svg, QSize size, QImage::Format format);
