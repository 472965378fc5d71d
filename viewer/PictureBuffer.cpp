/*
 * Keeps one picture in a single byte vector, bottom row first, with rows padded to PictureStride.
 * CopyFrom and RotatedInto take their memory through Allocate, which empties the buffer before
 * anything else, so a failed allocation leaves an empty buffer and not the old picture. Ref points
 * into that vector and holds only until the buffer is next allocated or destroyed.
 */
#include "viewer/PictureBuffer.h"

#include <cstring>
#include <new>

bool PictureBuffer::Allocate(std::int32_t width, std::int32_t height) {
    Destroy();
    if (width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t stride = PictureStride(width);
    try {
        m_bits.assign(stride * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set only once the memory is there: after bad_alloc the sizes are still 0 from Destroy, so
    // IsValid stays false.
    m_width = width;
    m_height = height;
    m_stride = stride;
    return true;
}

void PictureBuffer::Destroy() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(m_bits);
    m_width = 0;
    m_height = 0;
    m_stride = 0;
}

bool PictureBuffer::CopyFrom(const PictureRef& source) {
    if (!source.IsValid()) {
        Destroy();
        return false;
    }
    // Must come before Allocate, which would free the very pixels source points at.
    if (source.bits >= m_bits.data() && source.bits < m_bits.data() + m_bits.size()) {
        return true;  // already this buffer
    }
    if (!Allocate(source.width, source.height)) {
        return false;
    }
    // Only the pixels are copied, as the two strides may differ; the padding keeps the zeros from
    // Allocate.
    const std::size_t rowBytes = static_cast<std::size_t>(source.width) * 3;
    for (std::int32_t row = 0; row < source.height; ++row) {
        std::memcpy(&m_bits[static_cast<std::size_t>(row) * m_stride],
                    source.bits + static_cast<std::size_t>(row) * source.stride, rowBytes);
    }
    return true;
}

PictureRef PictureBuffer::Ref() const {
    if (!IsValid()) {
        return {};
    }
    return {m_bits.data(), m_width, m_height, m_stride};
}

bool PictureBuffer::RotatedInto(int degrees, PictureBuffer& destination) const {
    // Turning in place is refused because Allocate would free the pixels still to be read.
    if (!IsValid() || &destination == this) {
        return false;
    }
    const bool quarter = degrees == 90 || degrees == 270;
    const std::int32_t width = quarter ? m_height : m_width;
    const std::int32_t height = quarter ? m_width : m_height;
    if (!destination.Allocate(width, height)) {
        return false;
    }
    // Coordinates below count rows from the top; memory holds the bottom row first.
    auto source = [this](std::int32_t x, std::int32_t top) {
        return &m_bits[static_cast<std::size_t>(m_height - 1 - top) * m_stride +
                       static_cast<std::size_t>(x) * 3];
    };
    for (std::int32_t top = 0; top < height; ++top) {
        std::uint8_t* out =
            &destination.m_bits[static_cast<std::size_t>(height - 1 - top) * destination.m_stride];
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            const std::uint8_t* in = nullptr;
            // Finds the source pixel for each target pixel. A 2 x 3 picture turned by 90 becomes 3
            // x 2, and its top left pixel is source(0, 2), the old bottom left.
            switch (degrees) {
                case 90:  // clockwise: the source's left column becomes the top row
                    in = source(top, m_height - 1 - x);
                    break;
                case 180:
                    in = source(m_width - 1 - x, m_height - 1 - top);
                    break;
                case 270:
                    in = source(m_width - 1 - top, x);
                    break;
                default:
                    in = source(x, top);
                    break;
            }
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return true;
}
