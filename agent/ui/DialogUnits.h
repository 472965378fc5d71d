// Dialog units: positions and sizes of the agent's dialog layouts, converted
// to pixels with the dialog font's average character width and height (a
// horizontal unit is a quarter of the width, a vertical unit an eighth of the
// height).
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

private:
    int m_nCharWidth;
    int m_nCharHeight;
};

// The dialog font: family at the given point size (the system's fallback when
// the family is not installed), made smaller in half points, down to 5 points,
// while a dialog of unitsSize dialog units would not fit into available pixels
// (the device screen; a fallback for the family can be much wider). An
// empty available size leaves the size as given.
QFont DialogFont(const char* family, int pointSize, QSize unitsSize = {}, QSize available = {});

// The size of the primary screen's available area; empty without a screen.
QSize AvailableScreenSize();
