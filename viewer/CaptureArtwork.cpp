/*
 * Draws the pictures of the capture features and brings each into the pixel format its user gets.
 * The page background is flattened to plain RGB and the browse icon is drawn once for each size.
 * The preview strip takes a longer way: its pixels are copied into an imagekit image, reduced
 * there to a palette, and copied back into an indexed QImage.
 */
#include "viewer/CaptureArtwork.h"

#include "platform/imagekit/Image.h"
#include "viewer/ResourceIds.h"
#include "viewer/SvgPicture.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace {

const char* SvgPath(int id) {
    switch (id) {
        case IDB_PAGE_BACKGROUND:
            return ":/vistrel/art/page-background.svg";
        case IDB_ANIM_PREVIEW:
            return ":/vistrel/art/anim-preview.svg";
        case IDI_BROWSE:
            return ":/vistrel/art/browse-folder.svg";
        default:
            return nullptr;
    }
}

QImage Render(int id, QSize size = QSize()) {
    return RenderSvg(ReadSvgResource(SvgPath(id)), size, QImage::Format_ARGB32_Premultiplied);
}

// The picture at 8 bits per pixel on a table fitted to it (the octree of
// ReduceTo8Bit), so that the few colours of the artwork come through clean.
QImage ToIndexed8(const QImage& source) {
    // Dropping alpha also fixes the layout at 32 bits per pixel, which the QRgb row pointers below
    // rely on. A null source stays null and is caught by the next test.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    imagekit::Image image;
    if (rgb.isNull() || !image.Create(rgb.width(), rgb.height(), 24)) {
        return {};
    }
    for (int top = 0; top < rgb.height(); ++top) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(top));
        for (int x = 0; x < rgb.width(); ++x) {
            // Rows are numbered the other way round in the imagekit image: with a height of 40,
            // row 0 here goes to row 39 there. The loop that reads the indexes back flips in the
            // same way, so the two must change together.
            image.SetPixelColour(x, rgb.height() - 1 - top,
                                 {static_cast<std::uint8_t>(qBlue(row[x])),
                                  static_cast<std::uint8_t>(qGreen(row[x])),
                                  static_cast<std::uint8_t>(qRed(row[x])), 0});
        }
    }
    ReduceTo8Bit(image);
    // The depth tells whether the reduction worked; without 8 bits there are no indexes to copy.
    if (image.GetBpp() != 8) {
        return {};
    }
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    // The table keeps the palette's order, so the pixel indexes can be copied unchanged.
    for (int i = 0; i < image.GetPaletteSize(); ++i) {
        const imagekit::RgbQuad& entry = image.GetPalette()[i];
        table << qRgb(entry.red, entry.green, entry.blue);
    }
    indexed.setColorTable(table);
    for (int top = 0; top < rgb.height(); ++top) {
        uchar* row = indexed.scanLine(top);
        for (int x = 0; x < rgb.width(); ++x) {
            row[x] = image.GetPixelIndex(x, rgb.height() - 1 - top);
        }
    }
    return indexed;
}

}  // namespace

QImage LoadCaptureBitmap(int id) {
    if (id == IDB_PAGE_BACKGROUND) {
        return Render(id).convertToFormat(QImage::Format_RGB32);
    }
    if (id == IDB_ANIM_PREVIEW) {
        return ToIndexed8(Render(id));
    }
    return {};
}

QIcon LoadCaptureIcon(int id) {
    if (id != IDI_BROWSE) {
        return {};
    }
    QIcon icon;
    // The second size spares a high-density screen from enlarging the small one.
    for (int size : {16, 32}) {
        icon.addPixmap(QPixmap::fromImage(Render(id, QSize(size, size))));
    }
    return icon;
}
