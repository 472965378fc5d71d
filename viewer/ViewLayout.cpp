#include "viewer/ViewLayout.h"

#include "core/Geometry.h"

QPoint LayoutOffsets(QSize client, QSize content) {
    const int x = client.width() > content.width() ? (client.width() - content.width()) / 2 : 0;
    const int y = client.height() > content.height() ? (client.height() - content.height()) / 2 : 0;
    return {x, y};
}

QSize LayoutContentSize(bool pictureValid, QSize picture, int zoom, bool pageShown, QSize page) {
    if (pictureValid) {
        return picture * zoom;
    }
    if (pageShown) {
        return page;
    }
    return {0, 0};
}

bool HitTestPicture(QPoint point, QPoint offsets, QSize picture, int zoom, QPoint* picturePoint) {
    if (zoom < 1 || picture.isEmpty()) {
        return false;
    }
    const int left = offsets.x();
    const int top = offsets.y();
    const int right = left + picture.width() * zoom;
    const int bottom = top + picture.height() * zoom;
    if (point.x() < left || point.x() >= right || point.y() < top || point.y() >= bottom) {
        return false;
    }
    if (picturePoint) {
        *picturePoint = QPoint((point.x() - left) / zoom, (point.y() - top) / zoom);
    }
    return true;
}

QSize AutoSizeNeeded(QSize received, int displayRotation, int zoom) {
    const Size turned =
        TurnSize(TurnOfRotation(displayRotation), Size{received.width(), received.height()});
    return QSize(turned.width, turned.height) * zoom;
}

std::optional<QSize> FitViewClientSize(QSize frame, QSize viewClient, QSize needed, bool shrink) {
    const bool holds =
        viewClient.width() >= needed.width() && viewClient.height() >= needed.height();
    if (viewClient == needed || (holds && !shrink)) {
        return std::nullopt;
    }
    if (needed.width() <= 0 || needed.height() <= 0) {
        return std::nullopt;
    }
    return QSize(frame.width() - viewClient.width() + needed.width(),
                 frame.height() - viewClient.height() + needed.height());
}

QSize BoundedViewClient(QSize needed, QSize maxClient, int scrollExtent) {
    QSize client = needed;
    const bool wide = needed.width() > maxClient.width();
    const bool tall = needed.height() > maxClient.height();
    if (wide) {
        client.rheight() += scrollExtent;
    }
    if (tall) {
        client.rwidth() += scrollExtent;
    }
    return client.boundedTo(maxClient);
}
