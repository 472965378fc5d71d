/*
 * Integer arithmetic that places a picture in the view, maps client points back onto it and sizes
 * the frame around it. HitTestPicture and DevicePointOfClientPoint both go through
 * HitTestScaledPicture, so whole zoom factors and fitted sizes share one mapping. A hit is right
 * only when offsets and drawn size are those the picture was painted with. No state is kept
 * between calls.
 */
#include "viewer/ViewLayout.h"

#include <algorithm>
#include <cstdint>

#include "core/Geometry.h"
#include "stream/intake/InputForwarder.h"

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
    if (zoom < 1) {
        return false;
    }
    return HitTestScaledPicture(point, offsets, picture, picture * zoom, picturePoint);
}

QSize FitPictureSize(QSize viewport, QSize picture) {
    if (viewport.isEmpty() || picture.isEmpty()) {
        return {0, 0};
    }
    // 64 bits, since the products of two sides, doubled below, can exceed an int.
    const std::int64_t vw = viewport.width();
    const std::int64_t vh = viewport.height();
    const std::int64_t pw = picture.width();
    const std::int64_t ph = picture.height();
    // The side that meets the viewport's first: pw / ph against vw / vh.
    if (pw * vh >= ph * vw) {
        const auto h = static_cast<int>(std::max<std::int64_t>(1, (ph * vw * 2 + pw) / (pw * 2)));
        return {static_cast<int>(vw), std::min(h, static_cast<int>(vh))};
    }
    // Doubling both parts and adding ph rounds halves up: a 1080 x 1920 picture in 800 x 600 has
    // the exact width 337.5 and gets 338 x 600.
    const auto w = static_cast<int>(std::max<std::int64_t>(1, (pw * vh * 2 + ph) / (ph * 2)));
    return {std::min(w, static_cast<int>(vw)), static_cast<int>(vh)};
}

bool HitTestScaledPicture(QPoint point, QPoint offsets, QSize picture, QSize drawn,
                          QPoint* picturePoint) {
    if (picture.isEmpty() || drawn.isEmpty()) {
        return false;
    }
    const std::int64_t dx = point.x() - offsets.x();
    const std::int64_t dy = point.y() - offsets.y();
    if (dx < 0 || dx >= drawn.width() || dy < 0 || dy >= drawn.height()) {
        return false;
    }
    // As dx is at most the drawn width less 1, the result stays below the picture's width: 100
    // pixels drawn 50 wide give 1 for dx 0 and 99 for dx 49.
    if (picturePoint) {
        // The centre of the client pixel, dx + 1/2, in picture pixels.
        *picturePoint =
            QPoint(static_cast<int>(((2 * dx + 1) * picture.width()) / (2 * drawn.width())),
                   static_cast<int>(((2 * dy + 1) * picture.height()) / (2 * drawn.height())));
    }
    return true;
}

std::optional<QPoint> DevicePointOfClientPoint(QPoint point, QPoint offsets, QSize picture,
                                               QSize drawn, int rotation) {
    QPoint at;
    if (!HitTestScaledPicture(point, offsets, picture, drawn, &at)) {
        return std::nullopt;
    }
    const DevicePoint device =
        TurnPointBack(rotation, picture.width(), picture.height(), at.x(), at.y());
    return QPoint(device.x, device.y);
}

QSize AutoSizeNeeded(QSize received, int displayRotation, int zoom) {
    const Size turned =
        TurnSize(TurnOfRotation(displayRotation), Size{received.width(), received.height()});
    return QSize(turned.width, turned.height) * zoom;
}

std::optional<QSize> FitViewClientSize(QSize frame, QSize viewClient, QSize needed, bool shrink) {
    const bool holds =
        viewClient.width() >= needed.width() && viewClient.height() >= needed.height();
    // A client too small in one direction is fitted in both, so its other side may shrink even
    // without shrink.
    if (viewClient == needed || (holds && !shrink)) {
        return std::nullopt;
    }
    if (needed.width() <= 0 || needed.height() <= 0) {
        return std::nullopt;
    }
    // Frame less client is what surrounds the view and stays constant: frame 820 x 700, client 800
    // x 600 and needed 1080 x 600 give 1100 x 700.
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
    // Needed 1000 x 500, at most 800 x 600 and a scroll extent of 16 give 800 x 516.
    return client.boundedTo(maxClient);
}
