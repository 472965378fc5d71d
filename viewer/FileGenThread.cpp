/*
 * Builds an animated GIF from listed picture files on a worker thread and posts progress to a
 * receiver. Setup stores the job in members and starts the thread; Run reads and reduces the
 * pictures into memory, encodes them together into a file that replaces the output, then stores
 * the result before posting the last message. No lock guards the shared members: the order of
 * Setup, Run and the final message is what keeps the two threads apart.
 */
#include "viewer/FileGenThread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QFile>

#include "core/ReplacingFile.h"
#include "platform/imagekit/GifAnimation.h"
#include "platform/imagekit/Image.h"
#include "viewer/FrameMessage.h"
#include "viewer/PictureFile.h"
#include "viewer/SnapshotOutput.h"
#include "viewer/Strings.h"
#include "viewer/Trace.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Closes a stream when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Bytes of the file, or 0 when it cannot be opened.
std::int32_t FileSize(const std::string& name) {
    File file(std::fopen(name.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return 0;
    }
    const long size = std::ftell(file.get());
    if (size < 0) {
        return 0;
    }
    // A file beyond 2147483647 bytes is reported as that maximum instead of wrapping to a negative
    // size.
    return static_cast<std::int32_t>(
        std::min<long>(size, std::numeric_limits<std::int32_t>::max()));
}

// The name after its last folder separator.
std::string WithoutFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CFileGenThread::~CFileGenThread() {
    // Run reads this object's members: wait here, before they go.
    Stop();
}

int CFileGenThread::Setup(const std::string& outputFile, QObject* notifyWindow,
                          std::uint32_t notifyMessage, const GifOptions& options,
                          const CFrameList* frames) {
    if (IsStarted()) {
        // The running job still reads the members: leave them alone.
        return 0;
    }
    // Stored before Start, since the new thread reads them without a lock.
    m_strOutputFile = outputFile;
    m_pNotifyWindow = notifyWindow;
    m_nNotifyMessage = notifyMessage;
    m_options = options;
    m_pFrames = frames;
    return Start();
}

void CFileGenThread::GetResult(GenResult* destination) const {
    if (destination) {
        *destination = m_result;
    }
}

void CFileGenThread::Notify(std::uintptr_t code, std::intptr_t value) {
    // Without a receiver the job runs the same and only the messages are left out.
    if (m_pNotifyWindow) {
        PostFrameMessage(m_pNotifyWindow, m_nNotifyMessage, code, value);
    }
}

void CFileGenThread::Run() {
    const int delay = std::max<int>(m_options.FrameDelay, 1);
    std::array<imagekit::Image, MAX_ANIMATION_FRAMES> pictures;

    // A null list counts as empty: the start, composed and done messages are still posted. Entries
    // past the 32nd are neither read nor counted as skipped.
    const int count =
        m_pFrames ? std::min(m_pFrames->GetCount(), static_cast<int>(MAX_ANIMATION_FRAMES)) : 0;
    Notify(FGN_START, count);
    const std::int64_t start = NowMs();
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t frameSize = 0;
    int composed = 0;

    for (int j = 0; j < count; ++j) {
        const std::string* name = m_pFrames->GetName(j);
        if (name) {
            ViewerTrace("%d frame:%s\n", composed, name->c_str());
            // Every type a snapshot is written as, PNG and ".jpeg" included.
            const int type = SnapshotTypeFromName(QFile::decodeName(name->c_str()));
            // The slot index moves on only after a picture is kept, so a skipped entry leaves its
            // slot to the next one and the kept pictures lie without gaps from slot 0.
            imagekit::Image& picture = pictures[static_cast<std::size_t>(composed)];
            if (type != imagekit::kTypeNone && ReadPictureFile(*name, type, &picture, nullptr)) {
                // The first picture that decodes sets the size for the later ones; with 640x480
                // first, an 800x600 entry is dropped.
                if (width == 0) {
                    width = picture.GetWidth();
                }
                if (height == 0) {
                    height = picture.GetHeight();
                }
                if (picture.GetWidth() != width || picture.GetHeight() != height) {
                    // Frees the pixels now; the slot is filled again by a later entry or stays
                    // outside the encoded range.
                    picture.Destroy();
                } else {
                    // Taken before the reduction, so it reflects the first picture's own depth: 24
                    // bits at 640x480 give 921600 bytes, and ten composed frames a raw size of
                    // 9216000.
                    if (frameSize == 0) {
                        frameSize = static_cast<std::uint32_t>(picture.GetBpp()) *
                                    static_cast<std::uint32_t>(picture.GetHeight()) *
                                    static_cast<std::uint32_t>(picture.GetWidth()) / 8;
                    }
                    if (picture.GetBpp() != 8) {
                        ReduceTo8Bit(picture);
                    }
                    picture.SetFrameDelay(delay);
                    ++composed;
                }
            }
        }
        Notify(FGN_FRAME, j);
    }
    ViewerTrace("CFileGenThread image 1:%d\n", static_cast<int>(NowMs() - start));

    std::int32_t writeError = 0;
    {
        // Written beside the output and renamed onto it once complete: a
        // write that fails (a full disk) leaves no half file.
        CReplacingFile output;
        writeError = output.Open(m_strOutputFile);
        if (writeError != 0) {
            Notify(FGN_COMPOSED, 1);
        } else {
            imagekit::GifAnimation codec;
            codec.SetComment(texts::kGifComment);
            codec.SetLoops(0);
            codec.SetDisposalMethod(0);
            std::array<const imagekit::Image*, MAX_ANIMATION_FRAMES> frames{};
            for (int i = 0; i < composed; ++i) {
                // The encoder gets pointers into pictures, which stays alive to the end of Run, so
                // no pixels are copied here.
                frames[static_cast<std::size_t>(i)] = &pictures[static_cast<std::size_t>(i)];
            }
            const bool written = codec.Encode(output.Stream(), frames.data(), composed, true);
            // Read before Abandon or Commit, whose own calls may change errno.
            const int streamError = std::ferror(output.Stream()) ? errno : 0;
            if (!written) {
                output.Abandon();
                // A failed encode without a stream error has no errno to report and gets its own
                // code.
                writeError = streamError != 0 ? streamError : kGenEncodeFailed;
            } else if (const int error = output.Commit(); error != 0) {
                // In place before the size is read back below.
                writeError = streamError != 0 ? streamError : error;
            }
            Notify(FGN_COMPOSED, writeError == 0 ? 0 : 1);
        }
    }

    GenResult result;
    result.nFramesComposed = composed;
    result.nFramesSkipped = count - composed;
    result.nWriteError = writeError;
    result.nFileSize = FileSize(m_strOutputFile);
    // 64-bit, and held within the field: 32 large frames exceed 2^31 bytes.
    const std::int64_t raw = static_cast<std::int64_t>(composed) * frameSize;
    result.nRawSize = static_cast<std::int32_t>(
        std::min<std::int64_t>(raw, std::numeric_limits<std::int32_t>::max()));
    const std::string shown = WithoutFolder(m_strOutputFile);
    std::strncpy(result.szFileName, shown.c_str(), kGenFileNameSize - 1);
    m_result = result;

    Notify(FGN_DONE, composed);
    ViewerTrace("CFileGenThread image 2 generator:%d\n", static_cast<int>(NowMs() - start));
}
