// A reader of the block structure of a GIF89a file, for checking the files
// the viewer writes against their layout (not the pixels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>

namespace capturetest {

struct GifFrame {
    // Graphic control extension before the picture.
    bool bControl = false;
    int nDisposal = -1;
    bool bTransparent = false;
    int nDelay = -1;
    int nTransparentIndex = -1;
    // Image descriptor.
    int nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
    std::uint8_t nPacked = 0;  // 0x87: local table of 256 entries
    int nLocalTableSize = 0;   // bytes of the local table
    std::string localTable;
    int nMinCodeSize = 0;
};

struct GifLayout {
    bool bValid = false;
    std::string error;
    std::string signature;  // "GIF89a"
    int nWidth = 0, nHeight = 0;
    std::uint8_t nPacked = 0;
    int nBackground = -1, nAspect = -1;
    int nGlobalTableSize = 0;  // bytes
    std::string globalTable;
    // The blocks in file order: 'A' application, 'C' graphic control,
    // 'M' comment, 'I' image, ';' trailer.
    std::string order;
    bool bLooping = false;  // "NETSCAPE2.0" present
    int nLoopCount = -1;    // its 16-bit value
    std::string comment;
    std::vector<GifFrame> frames;
    bool bTrailerLast = false;
};

GifLayout ParseGif(const QByteArray& bytes);

}  // namespace capturetest
