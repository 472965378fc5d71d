/*
 * Turns font-relative layout units into pixels and shrinks a dialog font until its layout fits.
 * DialogFont measures each candidate size through a temporary CDialogUnits, so the fit test rounds
 * exactly as the final placement does.
 */
#include "agent/ui/DialogUnits.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Adding half the divisor rounds non-negative results to nearest: 7 units at base 6 and divisor 4
// give (42 + 2) / 4 = 11 for 10.5.
int Scale(int units, int base, int divisor) {
    return (units * base + divisor / 2) / divisor;
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average advance over the 52 letters, rounded.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average, so adding 1 before halving rounds it: 390 gives 15, then
    // 8.
    m_nCharWidth = qMax(1, (letters / 26 + 1) / 2);
    m_nCharHeight = qMax(1, metrics.height());
}

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
    return {Scale(x, m_nCharWidth, 4), Scale(y, m_nCharHeight, 8), Scale(width, m_nCharWidth, 4),
            Scale(height, m_nCharHeight, 8)};
}

QSize CDialogUnits::Size(int width, int height) const {
    return {Scale(width, m_nCharWidth, 4), Scale(height, m_nCharHeight, 8)};
}

QFont DialogFont(const char* family, int pointSize, QSize unitsSize, QSize available) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(pointSize);
    if (unitsSize.isEmpty() || available.isEmpty()) {
        return font;
    }
    // In half points, so the count is exact.
    for (int halfPoints = 2 * pointSize; halfPoints > 10; --halfPoints) {
        const qreal size = halfPoints / 2.0;
        font.setPointSizeF(size);
        const QSize pixels = CDialogUnits(font).Size(unitsSize.width(), unitsSize.height());
        if (pixels.width() <= available.width() && pixels.height() <= available.height()) {
            break;
        }
    }
    // When no size fits, the font keeps the last one tried.
    return font;
}

QSize AvailableScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the default QSize counts as empty, which makes DialogFont skip shrinking.
    return screen != nullptr ? screen->availableGeometry().size() : QSize();
}
