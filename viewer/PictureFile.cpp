#include "viewer/PictureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "viewer/SnapshotOutput.h"
#include "viewer/Strings.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A PNG read by Qt into a 24-bit picture of the kit (alpha dropped).
bool ReadPng(const std::string& path, imagekit::Image* picture) {
    QImageReader reader(QFile::decodeName(path.c_str()), "png");
    // A file named as PNG holds PNG or counts as no picture.
    reader.setAutoDetectImageFormat(false);
    const QImage read = reader.read().convertToFormat(QImage::Format_RGB32);
    if (read.isNull() || !picture->Create(read.width(), read.height(), 24)) {
        return false;
    }
    const std::size_t stride = picture->GetEffWidth();
    for (int top = 0; top < read.height(); ++top) {
        const auto* in = reinterpret_cast<const QRgb*>(read.constScanLine(top));
        // The kit's rows are bottom-up, blue-green-red.
        std::uint8_t* out =
            picture->GetBits() + static_cast<std::size_t>(read.height() - 1 - top) * stride;
        for (int x = 0; x < read.width(); ++x, out += 3) {
            out[0] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
    return true;
}

}  // namespace

bool ReadPictureFile(const std::string& path, int type, imagekit::Image* picture, QString* reason) {
    picture->Destroy();
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (reason) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    }
    bool read = false;
    if (type != kSnapshotTypePng) {
        // kTypeNone lets the kit tell its three types apart by their first byte.
        read = picture->Decode(file.get(), type);
    }
    if (!read && (type == kSnapshotTypePng || type == imagekit::kTypeNone)) {
        file.reset();
        read = ReadPng(path, picture);
    }
    if (!read) {
        picture->Destroy();
        if (reason) {
            *reason = Translated(texts::kPictureNotRead);
        }
    }
    return read;
}
