/*
 * Checks a list of frames and then drives a GifWriter through the blocks of an animated GIF in
 * file order. The first frame sets the screen size and the global colour table, and later frames
 * are measured against it. One error pointer runs through all writing steps: once it is set the
 * remaining steps are skipped, and its text becomes the last error.
 */
#include "platform/imagekit/GifAnimation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/imagekit/GifWriter.h"

namespace imagekit {
namespace {

// The sizes are compared first, so memcmp does not run past the shorter table.
bool SameTable(const Image& a, const Image& b) {
    return a.GetPaletteSize() == b.GetPaletteSize() &&
           std::memcmp(a.GetPalette(), b.GetPalette(),
                       sizeof(RgbQuad) * static_cast<std::size_t>(a.GetPaletteSize())) == 0;
}

}  // namespace

void GifAnimation::SetComment(std::string_view text) {
    // The length alone marks the end of the comment, as no terminating zero is stored.
    m_commentLength = std::min(text.size(), kMaxComment);
    std::memcpy(m_comment, text.data(), m_commentLength);
}

void GifAnimation::SetLastError(const char* text) {
    try {
        m_lastError = text;
    } catch (const std::bad_alloc&) {
        // Running out of memory here must not escape as an exception, so a failed Encode can leave
        // an empty error text.
        m_lastError.clear();
    }
}

bool GifAnimation::Encode(std::FILE* file, const Image* const* frames, int count,
                          bool localColourTables) {
    if (file == nullptr) {
        SetLastError("no file");
        return false;
    }
    if (frames == nullptr || count < 1) {
        SetLastError("no frames");
        return false;
    }
    const Image* first = frames[0];
    // All frames are checked before the writer starts, so an unfit one leaves the file untouched.
    for (int i = 0; i < count; ++i) {
        const Image* frame = frames[i];
        if (frame == nullptr || !frame->IsValid()) {
            SetLastError("empty frame");
            return false;
        }
        if (frame->GetBpp() > 8) {
            SetLastError("needs 8 bits");
            return false;
        }
        if (frame->GetWidth() > first->GetWidth() || frame->GetHeight() > first->GetHeight()) {
            SetLastError("frame too big");
            return false;
        }
    }
    GifWriter writer(file);
    const char* error = writer.Begin(first->GetWidth(), first->GetHeight(), first->GetPalette(),
                                     first->GetPaletteSize());
    if (error == nullptr && m_loops != 1) {
        // The file stores repeats after the first showing: 3 plays are written as 2.
        error = writer.PutLoopCount(std::max(m_loops - 1, 0));
    }
    for (int i = 0; i < count && error == nullptr; ++i) {
        const Image& frame = *frames[i];
        // A control extension applies to the picture that follows it, so each frame gets its own.
        error = writer.PutControl(m_disposal, frame.GetFrameDelay(), frame.GetTransparentIndex(),
                                  frame.GetPaletteSize());
        if (error == nullptr && i == 0) {
            error = writer.PutComment(GetComment());
        }
        if (error == nullptr) {
            // The first frame's table is already the global one, so that frame needs no local
            // copy.
            const bool local = i > 0 && (localColourTables || !SameTable(frame, *first));
            error = writer.PutPicture(frame, local);
        }
    }
    if (error == nullptr) {
        error = writer.Finish();
    }
    if (error != nullptr) {
        SetLastError(error);
        return false;
    }
    m_lastError.clear();
    return true;
}

}  // namespace imagekit
