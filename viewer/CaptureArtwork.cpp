#include "viewer/CaptureArtwork.h"

#include <QPainter>
#include <QSvgRenderer>

#include "viewer/ResourceIds.h"

namespace {

const char* SvgPath(int id) {
    switch (id) {
        case IDB_PAGE_BACKGROUND:
            return ":/vistrel/art/page-background.svg";
        case IDB_ANIM_PREVIEW:
            return ":/vistrel/art/anim-preview.svg";
        case IDI_BROWSE:
            return ":/vistrel/art/browse-folder.svg";
        default:
            return nullptr;
    }
}

QImage Render(int id, QSize size = QSize()) {
    const char* path = SvgPath(id);
    if (!path) {
        return {};
    }
    QSvgRenderer renderer(QString::fromLatin1(path));
    if (!renderer.isValid()) {
        return {};
    }
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

}  // namespace

QImage LoadCaptureBitmap(int id) {
    if (id == IDB_PAGE_BACKGROUND) {
        return Render(id).convertToFormat(QImage::Format_RGB32);
    }
    if (id == IDB_ANIM_PREVIEW) {
        return Render(id).convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    }
    return {};
}

QIcon LoadCaptureIcon(int id) {
    if (id != IDI_BROWSE) {
        return {};
    }
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addPixmap(QPixmap::fromImage(Render(id, QSize(size, size))));
    }
    return icon;
}
