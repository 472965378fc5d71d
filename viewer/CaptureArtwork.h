// The pictures of the capture and animation features, made for the program
// and compiled in as SVG sources (art/page-background.svg,
// art/anim-preview.svg, art/browse-folder.svg). UI thread.
#pragma once

#include <QIcon>
#include <QImage>

// Bitmap 135 (the preferences page background, 538 x 322) or 149 (the GIF
// options preview strip: five 40 x 40 pictures side by side, 200 x 40, at 8
// bits per pixel), at its own size; a null image for any other id or when
// the resource cannot be drawn.
QImage LoadCaptureBitmap(int id);

// Icon 140 (the browse button's open folder, 16 x 16); null for other ids.
QIcon LoadCaptureIcon(int id);
