/*
 * Turns resource ids into pictures drawn from SVG text. Every call reads and draws its source
 * anew, so no state is shared between calls. A toolbar variant is made either by recolouring the
 * SVG text before it is drawn or by greying the pixels afterwards. Icons take the same route from
 * id to path to image, but are drawn at a size the caller or the icon's list gives.
 */
#include "viewer/Artwork.h"

#include "viewer/ResourceIds.h"
#include "viewer/SvgPicture.h"

namespace {

const char* SvgPath(int id) {
    switch (id) {
        case IDR_MAINFRAME:
            return ":/vistrel/art/quillmoor.svg";
        case IDI_CONNECTED:
            return ":/vistrel/art/status-connected.svg";
        case IDI_NOT_CONNECTED:
            return ":/vistrel/art/status-not-connected.svg";
        // The three strips share one drawing; LoadBitmapResource makes them differ.
        case IDB_TOOLBAR_NORMAL:
        case IDB_TOOLBAR_HOT:
        case IDB_TOOLBAR_DISABLED:
            return ":/vistrel/art/toolbar.svg";
        case IDB_ABOUT_BANNER:
            return ":/vistrel/art/about-banner.svg";
        default:
            return nullptr;
    }
}

QByteArray ReadSvg(int id) {
    return ReadSvgResource(SvgPath(id));
}

// Normal palette -> the brighter palette of pointed-at buttons.
QByteArray HotPalette(QByteArray svg) {
    // The swaps run one after another over the whole text, so no new colour may equal an old
    // colour further down, or it would be swapped twice. The match is exact, so only lower-case
    // colour codes are found.
    static const char* const kSwaps[][2] = {
        {"#5b8fc7", "#3d9bff"}, {"#3a9a4a", "#22c241"}, {"#c8413b", "#f23b30"},
        {"#e8b53a", "#ffc928"}, {"#dce8f5", "#f2f8ff"}, {"#2b3a4a", "#1a2b3c"},
        {"#b5834a", "#d39a55"}, {"#3d4f63", "#32475f"},
    };
    for (const auto& swap : kSwaps) {
        svg.replace(swap[0], swap[1]);
    }
    return svg;
}

QImage Render(const QByteArray& svg, QSize size = QSize()) {
    // Colour channels are kept apart from alpha here, because DisabledPass computes its grey from
    // the plain colours.
    return RenderSvg(svg, size, QImage::Format_ARGB32);
}

// Grey, lighter and a little see-through: how a disabled button looks.
QImage DisabledPass(QImage image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            const int alpha = qAlpha(pixel);
            // A fully transparent pixel stays as it is; the formula below would give it grey
            // channels of at least 120.
            if (alpha == 0) {
                continue;
            }
            const int grey = (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
            // Grey 0 to 255 becomes 120 to 247, so black turns mid-grey. Opaque #5b8fc7 has grey
            // 133, which gives 186 at alpha 191.
            const int light = 120 + grey / 2;
            row[x] = qRgba(light, light, light, alpha * 3 / 4);
        }
    }
    return image;
}

}  // namespace

QImage LoadBitmapResource(int id) {
    const QByteArray svg = ReadSvg(id);
    if (svg.isEmpty()) {
        return {};
    }
    switch (id) {
        case IDB_TOOLBAR_HOT:
            return Render(HotPalette(svg));
        case IDB_TOOLBAR_DISABLED:
            return DisabledPass(Render(svg));
        case IDB_TOOLBAR_NORMAL:
        case IDB_ABOUT_BANNER:
            return Render(svg);
        default:
            return {};
    }
}

QPixmap LoadIconPixmap(int id, int size) {
    // SvgPath knows the bitmap ids too, so they are turned away here before being drawn into a
    // square.
    if (id != IDR_MAINFRAME && id != IDI_CONNECTED && id != IDI_NOT_CONNECTED) {
        return {};
    }
    return QPixmap::fromImage(Render(ReadSvg(id), QSize(size, size)));
}

QIcon LoadIconResource(int id) {
    QIcon icon;
    if (id == IDR_MAINFRAME) {
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            icon.addPixmap(LoadIconPixmap(id, size));
        }
    } else if (id == IDI_CONNECTED || id == IDI_NOT_CONNECTED) {
        icon.addPixmap(LoadIconPixmap(id, 16));
    }
    return icon;
}
