// The arithmetic of the view window and of fitting the frame to a picture.
// Points and sizes are in pixels of the view's client area.
#pragma once

#include <optional>

#include <QPoint>
#include <QSize>

// Offsets of the content in a client area: (cw - w) / 2 when the client is
// wider than the content, else 0; the same vertically. Content smaller than
// the client is centred, larger content is anchored at the top-left corner.
QPoint LayoutOffsets(QSize client, QSize content);

// Content size for the layout: the picture times zoom when there is a
// picture, else the page's size when the page is shown, else 0 x 0.
QSize LayoutContentSize(bool pictureValid, QSize picture, int zoom, bool pageShown, QSize page);

// Whether point lies on the picture drawn at offsets with zoom (right and
// bottom edges excluded); on true *picturePoint (if not null) receives the
// point in picture pixels, ((x - ox) / zoom, (y - oy) / zoom).
bool HitTestPicture(QPoint point, QPoint offsets, QSize picture, int zoom, QPoint* picturePoint);

// The size a picture is drawn at in "Fit to Window": the largest of the
// picture's aspect ratio inside viewport (the other side rounded to the
// nearest pixel, at least 1); 0 x 0 when either is empty.
QSize FitPictureSize(QSize viewport, QSize picture);

// Hit test of a picture drawn at offsets scaled to drawn (any size, not only
// whole multiples): true when point lies on it (right and bottom edges
// excluded); *picturePoint (if not null) then receives the picture pixel
// drawn at point, the one whose area holds the centre of the client pixel:
// px = ((2 (x - ox) + 1) * pw) / (2 dw), likewise py. For drawn = picture x
// zoom that is ((x - ox) / zoom, (y - oy) / zoom).
bool HitTestScaledPicture(QPoint point, QPoint offsets, QSize picture, QSize drawn,
                          QPoint* picturePoint);

// The device point the input path sends for a click at client point: the
// picture pixel under it (HitTestScaledPicture, the display image of size
// picture drawn at offsets scaled to drawn) turned back by the user
// rotation as the input forwarding turns it (TurnPointBack,
// session/intake/InputForwarder.h). None off the picture.
std::optional<QPoint> DevicePointOfClientPoint(QPoint point, QPoint offsets, QSize picture,
                                               QSize drawn, int rotation);

// The view size auto size asks for: the received picture's size, width and
// height exchanged for a display rotation of 90 or 270, times zoom.
QSize AutoSizeNeeded(QSize received, int displayRotation, int zoom);

// The frame size that makes a view client of viewClient exactly needed in
// both directions, given the current frame size; none when the client
// already holds needed (or, with shrink, is exactly needed) or needed is
// empty. shrink: the picture got smaller than at the last fit, and a client
// larger than needed shrinks to it too.
std::optional<QSize> FitViewClientSize(QSize frame, QSize viewClient, QSize needed,
                                       bool shrink = false);

// The view client auto size aims at when the largest client the work area
// leaves is maxClient: needed, cut to maxClient in each direction; where one
// direction is cut, the other gets room for the scroll bar (scrollExtent)
// as far as maxClient allows.
QSize BoundedViewClient(QSize needed, QSize maxClient, int scrollExtent);
