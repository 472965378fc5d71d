/*
 * Reads SVG bytes from a resource and rasterises them, each failure giving an empty result instead
 * of an error.
 */
#include "viewer/SvgPicture.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

QByteArray ReadSvgResource(const char* path) {
    if (!path) {
        return {};
    }
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QImage RenderSvg(const QByteArray& svg, QSize size, QImage::Format format) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    QImage image(size, format);
    if (image.isNull()) {
        return {};
    }
    // A new QImage's pixels are uninitialised, so without this fill garbage would remain wherever
    // the drawing paints nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}
