/*
 * Turns dialog-unit sizes into pixels by measuring the font once per call and scaling both axes
 * from that measurement.
 */
#include "viewer/DialogUnits.h"

#include <QFontMetrics>

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int total = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The sum covers 52 letters, so dividing by 26 gives twice the average and (n + 1) / 2 rounds
    // it: 390 gives 15, then 8.
    return {(total / 26 + 1) / 2, metrics.height()};
}

namespace {
int ToPixelsX(int units, QSize base) {
    return units * base.width() / 4;
}
int ToPixelsY(int units, QSize base) {
    return units * base.height() / 8;
}
}  // namespace

QSize DialogUnitsToPixels(const QFont& font, QSize units) {
    const QSize base = DialogBaseUnits(font);
    return {ToPixelsX(units.width(), base), ToPixelsY(units.height(), base)};
}

QRect DialogUnitsToPixels(const QFont& font, QRect units) {
    const QSize base = DialogBaseUnits(font);
    return {ToPixelsX(units.x(), base), ToPixelsY(units.y(), base), ToPixelsX(units.width(), base),
            ToPixelsY(units.height(), base)};
}
