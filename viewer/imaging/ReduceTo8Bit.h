// Brings an image down to 8 bits per pixel for GIF.
#pragma once

#include "platform/imagekit/Image.h"

// Fits a table of at most 256 colours to the image with the octree quantizer
// (256 colours, 7 significant bits), then maps the pixels onto it with error
// diffusion (imagekit::Image::DecreaseBpp, all 256 entries considered; the
// entries past the octree's colours are black). When the table or the tree
// cannot be built the kit's standard 256-colour table is used instead.
// Afterwards a valid image has 8 bits per pixel and a 256-entry table; an
// empty image stays empty.
void ReduceTo8Bit(imagekit::Image& image);
