/*
 * Filters a drag or drop down to its local file paths and answers the event from that list, so
 * both handlers accept by the same test.
 */
#include "viewer/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList LocalFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

}  // namespace

void AcceptFileDrag(QDropEvent* event) {
    if (LocalFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Set to copy whatever action was proposed, because a source may delete its files after a
    // move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QStringList DroppedFiles(QDropEvent* event) {
    QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
    } else {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    return paths;
}
