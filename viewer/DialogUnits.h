// Dialog units: layouts given in them are converted with the dialog font's
// average character width and height (x units are quarters of the width, y
// units eighths of the height).
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// The font's base units: average width of "A".."Z","a".."z" (rounded) and
// the character height.
QSize DialogBaseUnits(const QFont& font);
// units in pixels for font.
QSize DialogUnitsToPixels(const QFont& font, QSize units);
QRect DialogUnitsToPixels(const QFont& font, QRect units);
