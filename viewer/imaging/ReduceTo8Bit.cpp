/*
 * Tries the octree palette first; a missing bitmap, failed allocation, failed build or refused
 * conversion falls through to the last call, which passes no table.
 */
#include "viewer/imaging/ReduceTo8Bit.h"

#include <memory>
#include <new>

#include "viewer/imaging/OctreeQuantizer.h"

void ReduceTo8Bit(imagekit::Image& image) {
    const std::uint8_t* dib = image.GetDIB();
    if (dib != nullptr) {
        std::unique_ptr<imagekit::RgbQuad[]> table(new (std::nothrow) imagekit::RgbQuad[256]);
        if (table) {
            std::unique_ptr<COctreeQuantizer> tree(new (std::nothrow) COctreeQuantizer(256, 7));
            if (tree && tree->BuildTree(dib, image.GetDIBSize())) {
                tree->FillPalette(table.get());
                // The tree is freed before the conversion, which needs the table alone.
                tree.reset();
                if (image.DecreaseBpp(8, true, table.get(), 256)) {
                    return;
                }
            }
        }
    }
    image.DecreaseBpp(8, true, nullptr, 256);
}
