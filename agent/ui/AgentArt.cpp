/*
 * Turns a picture id into a resource path and renders that SVG onto a transparent pixmap. The
 * resources are registered on the first render, before the renderer opens a path, and ProgramIcon
 * repeats the rendering for each icon size.
 */
#include "agent/ui/AgentArt.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in this static library; registering them here keeps the
// linker from dropping them.
static void InitArtResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(agent);
        return true;
    }();
    (void)done;
}

namespace {

QString ArtResource(int id) {
    switch (id) {
        case IDI_PROGRAM:
            return QStringLiteral(":/agent/icon-101.svg");
        case IDB_BANNER:
            return QStringLiteral(":/agent/bitmap-106.svg");
        default:
            return {};
    }
}

}  // namespace

QPixmap ArtPixmap(int id, const QSize& size) {
    const QString resource = ArtResource(id);
    if (resource.isEmpty() || size.isEmpty()) {
        return {};
    }
    InitArtResources();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) {
        return {};
    }
    // A 200 x 50 drawing asked for at 100 x 100 becomes 100 x 25. If the fitted size has no area,
    // the requested size is used, so the painter never starts on a null pixmap.
    const QSize fitted = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
    QPixmap pixmap(fitted.isEmpty() ? size : fitted);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64}) {
        icon.addPixmap(ArtPixmap(IDI_PROGRAM, QSize(side, side)));
    }
    return icon;
}
