/*
 * Cuts bitmap strips into button icons, one strip per button state. The strips are worked through
 * in the order normal, hot, disabled, each adding its pixmaps to the icons the buttons already
 * carry. The buttons must therefore be on the toolbar before the call.
 */
#include "viewer/TrueColorToolBar.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

#include "viewer/Artwork.h"

CTrueColorToolBar::CTrueColorToolBar(QWidget* parent) : QToolBar(parent) {}

bool CTrueColorToolBar::SetTrueColorImages(int buttonWidth, int normalId, int hotId,
                                           int disabledId) {
    if (buttonWidth <= 0) {
        return false;
    }
    std::vector<QAction*> buttons;
    for (QAction* action : actions()) {
        if (!action->isSeparator()) {
            buttons.push_back(action);
        }
    }
    const struct {
        int id;
        QIcon::Mode mode;
    } lists[] = {{normalId, QIcon::Normal}, {hotId, QIcon::Active}, {disabledId, QIcon::Disabled}};
    for (const auto& list : lists) {
        if (list.id == 0 && list.mode != QIcon::Normal) {
            continue;
        }
        QImage strip = LoadBitmapResource(list.id);
        if (strip.isNull()) {
            return false;
        }
        // Gives every pixel 32 bits with alpha, which the QRgb row access and the clearing to 0
        // below rely on.
        strip = strip.convertToFormat(QImage::Format_ARGB32);
        // The first pixel in memory of a bottom-up bitmap: the bottom-left one.
        const QRgb transparent = strip.pixel(0, strip.height() - 1);
        for (int y = 0; y < strip.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
            for (int x = 0; x < strip.width(); ++x) {
                if (row[x] == transparent) {
                    row[x] = 0;
                }
            }
        }
        setIconSize(QSize(buttonWidth, strip.height()));
        // Whole cells only: a strip 100 wide with buttons of 16 gives 6 cells and leaves 4 columns
        // unused.
        const int count = strip.width() / buttonWidth;
        for (int i = 0; i < count && i < static_cast<int>(buttons.size()); ++i) {
            const QPixmap cell =
                QPixmap::fromImage(strip.copy(i * buttonWidth, 0, buttonWidth, strip.height()));
            // icon() returns a copy, so the extended icon has to be set again; images of the other
            // modes stay in it.
            QIcon icon = buttons[static_cast<std::size_t>(i)]->icon();
            icon.addPixmap(cell, list.mode);
            buttons[static_cast<std::size_t>(i)]->setIcon(icon);
        }
    }
    return true;
}
