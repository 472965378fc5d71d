// Drives arbitrary bytes, in arbitrary chunks, through the receive framing a
// connection's service thread uses, and checks each result against a plain
// reading of the same stream.
//
// Input layout:
//   offset  size  field
//   0       1     chunking seed: picks the size of every receive call's result
//                 and where "nothing readable" pauses fall
//   1       rest  the byte stream as the peer sent it, then the peer closes
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transport/FrameReceiver.h"

namespace {

struct Stream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    std::uint32_t state;  // chunking generator
    int pauses;           // consecutive "nothing readable" answers

    std::uint32_t Next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }

    static long Receive(void* context, void* buffer, std::size_t wanted) {
        auto* self = static_cast<Stream*>(context);
        if (wanted == 0) {
            // An empty request would read as "the peer has closed".
            __builtin_trap();
        }
        if (self->pauses < 2 && (self->Next() & 7) == 0) {
            ++self->pauses;
            return -1;
        }
        self->pauses = 0;
        const std::size_t left = self->size - self->pos;
        if (left == 0) {
            return 0;
        }
        // Mostly small pieces so frames split everywhere; sometimes all at once.
        std::size_t piece = (self->Next() & 3) == 0 ? wanted : 1 + self->Next() % 9;
        if (piece > wanted) {
            piece = wanted;
        }
        if (piece > left) {
            piece = left;
        }
        std::memcpy(buffer, self->data + self->pos, piece);
        self->pos += piece;
        return static_cast<long>(piece);
    }
};

std::uint32_t ReadLength(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

[[noreturn]] void Mismatch() {
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Stream stream{data + 1, size - 1, 0, data[0] * 2654435761u + 1u, 0};
    CFrameReceiver receiver;

    std::size_t frame = 0;  // where the reference reading's next frame starts
    for (;;) {
        const CFrameReceiver::Status status = receiver.Step(&Stream::Receive, &stream);
        if (stream.pos > stream.size) {
            Mismatch();
        }
        if (status == CFrameReceiver::Status::kIdle) {
            continue;
        }
        const std::size_t left = stream.size - frame;
        const std::uint32_t length = left >= 4 ? ReadLength(stream.data + frame) : 0;
        const bool valid = left >= 4 && length != 0 && length <= kMaxMessageSize;
        if (status == CFrameReceiver::Status::kMessage) {
            // A whole, valid frame, read exactly up to its end and no further.
            if (!valid || left - 4 < length || receiver.BodySize() != length ||
                stream.pos != frame + 4 + length ||
                std::memcmp(receiver.Body(), stream.data + frame + 4, length) != 0) {
                Mismatch();
            }
            frame += 4 + std::size_t{length};
            continue;
        }
        // Closed: an invalid prefix at the frame start, with nothing after it
        // read; otherwise the stream ended before the frame was whole.
        const bool expected = (left >= 4 && !valid)
                                  ? stream.pos == frame + 4
                                  : stream.pos == stream.size && (left < 4 || left - 4 < length);
        if (!expected || receiver.Body() != nullptr || receiver.Phase() != 2) {
            Mismatch();
        }
        if (receiver.Step(&Stream::Receive, &stream) != CFrameReceiver::Status::kClose) {
            Mismatch();
        }
        return 0;
    }
}
