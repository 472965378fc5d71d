/*
 * Turns a picture into an image file or into clipboard data. For a file, CaptureImage raises the
 * picture to 24 bits, lets the file name choose the encoder, and sends PNG through Qt and the
 * other types through the image kit. Both routes write through CReplacingFile and report a
 * SnapshotResult, which SnapshotFailureText turns into a message. For the clipboard, the same
 * picture is offered both as a QImage and as the bytes of a bitmap file.
 */
#include "viewer/SnapshotOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include "core/ReplacingFile.h"
#include "viewer/ShutterSound.h"
#include "viewer/Strings.h"
#include "viewer/Trace.h"
#include "viewer/imaging/ImageTypeFromName.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace {

// The MIME type the clipboard's bitmap goes under.
constexpr char kBitmapMime[] = "image/bmp";

// A format value without a case of its own falls back to the bitmap extension, so a name always
// gets one.
const char* QuickCaptureExtension(std::int32_t imageFormat) {
    switch (imageFormat) {
        case kImageFormatJpeg:
            return ".JPG";
        case kImageFormatGif:
            return ".GIF";
        case kImageFormatPng:
            return ".PNG";
        default:
            return ".BMP";
    }
}

// Stores the low byte first, whatever the machine's byte order: 1078 (0x0436) in four bytes
// becomes 36 04 00 00. The caller must have sized out to hold offset + bytes.
void PutLittleEndian(QByteArray& out, int offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

QString QuickCaptureFileName(const CaptureSettings& settings, const QDateTime& localTime) {
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // The last field is hundredths of a second, so 987 ms gives 98.
    const QString stamp =
        QString::asprintf(texts::kQuickCaptureNameFormat, date.year(), date.month(), date.day(),
                          time.hour(), time.minute(), time.second(), time.msec() / 10);
    // The length is bounded by the array, so a path that fills it without a terminator is not read
    // past its end.
    QString folder =
        QString::fromUtf8(settings.CapturePath,
                          static_cast<qsizetype>(strnlen(settings.CapturePath, kCapturePathSize)));
    // An empty folder stays empty: adding the slash would move the file to the root folder.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder + stamp + QLatin1String(QuickCaptureExtension(settings.ImageFormat));
}

// ImageTypeFromName decides first; only names it does not recognise reach the two suffix tests
// below.
int SnapshotTypeFromName(const QString& fileName) {
    const QByteArray name = QFile::encodeName(fileName);
    const int type = ImageTypeFromName(std::string_view(name.constData(), name.size()));
    if (type != imagekit::kTypeNone) {
        return type;
    }
    // Only the last path component counts, and it needs at least one character before the suffix:
    // "a.jpeg" (6 characters) passes, while a file called just ".jpeg" (5) does not.
    const QString base = QFileInfo(fileName).fileName();
    if (base.size() > 5 && base.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive)) {
        return imagekit::kTypeJpeg;
    }
    if (base.size() > 4 && base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        // This value is for CaptureImage, which sends it to WritePng and not to the kit's encoder.
        return kSnapshotTypePng;
    }
    return imagekit::kTypeNone;
}

namespace {

SnapshotResult Failed(const QString& reason) {
    SnapshotResult result;
    result.outcome = SnapshotResult::kWriteFailed;
    result.reason = reason;
    return result;
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes bytes as the whole file fileName, beside it first and renamed onto
// it once complete, so a full disk leaves no half file (and an older file of
// the name as it was).
SnapshotResult WriteWhole(const QByteArray& bytes, const QString& fileName) {
    const QByteArray name = QFile::encodeName(fileName);
    CReplacingFile file;
    if (const int error = file.Open(std::string(name.constData(), name.size())); error != 0) {
        return Failed(SystemReason(error));
    }
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file.Stream()) !=
        static_cast<std::size_t>(bytes.size())) {
        // Taken before Abandon, whose own calls may change errno.
        const int error = errno;
        file.Abandon();
        return Failed(SystemReason(error));
    }
    // The stream is buffered, so a successful fwrite does not prove that the bytes reached the
    // disk; the result counts as written only after Commit succeeds.
    if (const int error = file.Commit(); error != 0) {
        return Failed(SystemReason(error));
    }
    return {SnapshotResult::kWritten, {}};
}

// Qt's PNG writer does not tell a failed write from a good one, so the file
// is made in memory and written as a whole.
SnapshotResult WritePng(const imagekit::Image& picture, const QString& fileName) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(ToQImage(picture))) {
        return Failed(writer.errorString());
    }
    return WriteWhole(bytes, fileName);
}

// Changes picture itself for a GIF, which holds at most 256 colours in a colour table, so the
// caller must pass an image it can give up.
SnapshotResult WriteKitFile(imagekit::Image& picture, const QString& fileName, int type) {
    if (type == imagekit::kTypeGif) {
        ReduceTo8Bit(picture);
    }
    // Written beside the file and renamed onto it once complete, so a full
    // disk leaves no half file (and an older file of the name as it was).
    const QByteArray name = QFile::encodeName(fileName);
    CReplacingFile file;
    if (const int error = file.Open(std::string(name.constData(), name.size())); error != 0) {
        return Failed(SystemReason(error));
    }
    const bool encoded = picture.Encode(file.Stream(), type);
    // Read straight after encoding, while the stream is still open. Zero means the stream saw no
    // error, so a failed Encode is then reported as an encoding problem and not with a stale
    // errno.
    const int writeError = std::ferror(file.Stream()) ? errno : 0;
    if (!encoded) {
        file.Abandon();
        return Failed(writeError ? SystemReason(writeError) : Translated(texts::kImageNotEncoded));
    }
    if (const int error = file.Commit(); error != 0) {
        // The earlier write error is preferred, since it is nearer the cause than what Commit
        // reports.
        return Failed(SystemReason(writeError ? writeError : error));
    }
    return {SnapshotResult::kWritten, {}};
}

}  // namespace

// An invalid picture, or one that cannot be raised to 24 bits, skips writing and returns the
// result as it was constructed. The sound may be null, and plays only once the file is written.
SnapshotResult CaptureImage(imagekit::Image workingCopy, const QString& fileName,
                            CShutterSound* sound) {
    QElapsedTimer elapsed;
    elapsed.start();
    SnapshotResult result;
    if (workingCopy.IsValid() && workingCopy.IncreaseBpp(24)) {
        const int type = SnapshotTypeFromName(fileName);
        if (type == imagekit::kTypeNone) {
            result.outcome = SnapshotResult::kUnsupportedType;
        } else if (type == kSnapshotTypePng) {
            result = WritePng(workingCopy, fileName);
        } else {
            result = WriteKitFile(workingCopy, fileName, type);
        }
        if (result.Written() && sound) {
            sound->Play();
        }
    }
    workingCopy.Destroy();
    ViewerTrace("CaptureImage:%d\n", static_cast<int>(elapsed.elapsed()));
    return result;
}

QString SnapshotFailureText(const QString& fileName, const SnapshotResult& result) {
    const QString reason = result.outcome == SnapshotResult::kUnsupportedType
                               ? Translated(texts::kUnsupportedImageType)
                               : result.reason;
    // Both texts go in with one arg call, so a "%1" or "%2" inside the file name is not taken for
    // a placeholder.
    return Translated(texts::kImageNotWritten).arg(fileName, reason);
}

// Gives a null QImage for an invalid picture or when the pixels cannot be allocated; callers must
// check for it.
QImage ToQImage(const imagekit::Image& image) {
    if (!image.IsValid()) {
        return {};
    }
    const std::int32_t width = image.GetWidth();
    const std::int32_t height = image.GetHeight();
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull()) {
        return out;
    }
    const bool direct = image.GetBpp() == 24;
    for (std::int32_t top = 0; top < height; ++top) {
        // The kit keeps the bottom row first, QImage the top one: with height 3, top 0 reads
        // stored row 2.
        const std::int32_t stored = height - 1 - top;
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(top));
        if (direct) {
            // Rows are GetEffWidth bytes apart, which can exceed width * 3 because of padding.
            // Each pixel lies as blue, green, red, hence the reversed indexes below.
            const std::uint8_t* in =
                image.GetBits() + static_cast<std::size_t>(stored) * image.GetEffWidth();
            for (std::int32_t x = 0; x < width; ++x, in += 3) {
                row[x] = qRgb(in[2], in[1], in[0]);
            }
        } else {
            for (std::int32_t x = 0; x < width; ++x) {
                const imagekit::RgbQuad c = image.GetPixelColour(x, stored);
                row[x] = qRgb(c.red, c.green, c.blue);
            }
        }
    }
    return out;
}

// The file header before the packed bitmap:
//
//   offset  size  field
//   0       2     "BM"
//   2       4     file size: 14 + packed bitmap
//   6       4     reserved, 0
//   10      4     offset of the pixels: 14 + 40 + colour table
QByteArray PackedBitmapFile(const imagekit::Image& image) {
    const std::vector<std::uint8_t> packed = image.CopyToHandle();
    if (packed.empty()) {
        return {};
    }
    constexpr int kFileHeaderSize = 14;
    QByteArray out(kFileHeaderSize + static_cast<qsizetype>(packed.size()), '\0');
    out[0] = 'B';
    out[1] = 'M';
    // The array already has its final length here, so its size is the file size; the reserved
    // bytes stay 0 from the fill.
    PutLittleEndian(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    // Four bytes per colour: 256 entries take 1024, putting the pixels at 14 + 40 + 1024 = 1078;
    // without a table they start at 54.
    const std::uint32_t table = static_cast<std::uint32_t>(image.GetPaletteSize()) * 4;
    PutLittleEndian(out, 10, kFileHeaderSize + imagekit::kInfoHeaderSize + table, 4);
    std::memcpy(out.data() + kFileHeaderSize, packed.data(), packed.size());
    return out;
}

bool CopyImageToClipboard(const imagekit::Image& image) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Both forms are made before the clipboard is touched, so a failure here leaves its present
    // contents alone.
    const QByteArray bitmap = PackedBitmapFile(image);
    const QImage picture = ToQImage(image);
    if (!clipboard || bitmap.isEmpty() || picture.isNull()) {
        return false;
    }
    auto data = std::make_unique<QMimeData>();
    data->setImageData(picture);
    data->setData(QString::fromLatin1(kBitmapMime), bitmap);
    // The clipboard takes ownership of the data, hence release. Reading it back then tells whether
    // the bitmap was really placed.
    clipboard->setMimeData(data.release());
    const QMimeData* placed = clipboard->mimeData();
    return placed && placed->hasFormat(QString::fromLatin1(kBitmapMime));
}
