#include "viewer/SnapshotOutput.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include "viewer/ShutterSound.h"
#include "viewer/Strings.h"
#include "viewer/Trace.h"
#include "viewer/imaging/ImageTypeFromName.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace {

// The MIME type the clipboard's bitmap goes under.
constexpr char kBitmapMime[] = "image/bmp";

const char* QuickCaptureExtension(std::int32_t imageFormat) {
    switch (imageFormat) {
        case kImageFormatJpeg:
            return ".JPG";
        case kImageFormatGif:
            return ".GIF";
        default:
            return ".BMP";
    }
}

void PutLittleEndian(QByteArray& out, int offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

QString QuickCaptureFileName(const CaptureSettings& settings, const QDateTime& localTime) {
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    const QString stamp =
        QString::asprintf(texts::kQuickCaptureNameFormat, date.year(), date.month(), date.day(),
                          time.hour(), time.minute(), time.second(), time.msec() / 10);
    const QString folder =
        QString::fromUtf8(settings.CapturePath,
                          static_cast<qsizetype>(strnlen(settings.CapturePath, kCapturePathSize)));
    return folder + stamp + QLatin1String(QuickCaptureExtension(settings.ImageFormat));
}

bool CaptureImage(imagekit::Image workingCopy, const QString& fileName, CShutterSound* sound) {
    QElapsedTimer elapsed;
    elapsed.start();
    if (workingCopy.IsValid() && workingCopy.IncreaseBpp(24)) {
        const QByteArray name = QFile::encodeName(fileName);
        const int type = ImageTypeFromName(std::string_view(name.constData(), name.size()));
        if (type != imagekit::kTypeNone) {
            if (type == imagekit::kTypeGif) {
                ReduceTo8Bit(workingCopy);
            }
            if (std::FILE* file = std::fopen(name.constData(), "wb")) {
                workingCopy.Encode(file, type);
                std::fclose(file);
            }
            if (sound) {
                sound->Play();
            }
        }
    }
    workingCopy.Destroy();
    ViewerTrace("CaptureImage:%d\n", static_cast<int>(elapsed.elapsed()));
    return false;
}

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
        const std::int32_t stored = height - 1 - top;
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(top));
        if (direct) {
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
    PutLittleEndian(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    const std::uint32_t table = static_cast<std::uint32_t>(image.GetPaletteSize()) * 4;
    PutLittleEndian(out, 10, kFileHeaderSize + imagekit::kInfoHeaderSize + table, 4);
    std::memcpy(out.data() + kFileHeaderSize, packed.data(), packed.size());
    return out;
}

bool CopyImageToClipboard(const imagekit::Image& image) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QByteArray bitmap = PackedBitmapFile(image);
    const QImage picture = ToQImage(image);
    if (!clipboard || bitmap.isEmpty() || picture.isNull()) {
        return false;
    }
    auto data = std::make_unique<QMimeData>();
    data->setImageData(picture);
    data->setData(QString::fromLatin1(kBitmapMime), bitmap);
    clipboard->setMimeData(data.release());
    const QMimeData* placed = clipboard->mimeData();
    return placed && placed->hasFormat(QString::fromLatin1(kBitmapMime));
}
