// An owned 24-bit picture in the layout of PictureRef, with the quarter and
// half turns the display image needs. The main frame keeps its received and
// display images in two of these. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/PictureRef.h"

class PictureBuffer {
public:
    // A copy of source's pixels (rows re-packed to this buffer's stride);
    // false (buffer emptied) when source is not valid or memory runs out.
    bool CopyFrom(const PictureRef& source);
    void Destroy();
    bool IsValid() const { return m_width > 0 && m_height > 0; }

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    PictureRef Ref() const;

    // The picture turned clockwise by degrees (0, 90, 180, 270; any other
    // value copies), written into destination.
    bool RotatedInto(int degrees, PictureBuffer& destination) const;

private:
    bool Allocate(std::int32_t width, std::int32_t height);

    std::vector<std::uint8_t> m_bits;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::size_t m_stride = 0;
};
