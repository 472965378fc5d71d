// Snapshot output: the quick-capture file name, one picture written as a file
// in the type its name selects, and the clipboard copy. The main frame's
// Copy To Clipboard, Quick Capture and Save Image As commands end here with
// a copy of the display image (CMainFrame::CopyDisplayImage). UI thread.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include "platform/imagekit/Image.h"
#include "viewer/CaptureSettings.h"

class CShutterSound;

// The quick-capture name for a capture at localTime: the capture folder
// (with a "/" added when it lacks one, so the file lands inside it) followed
// by "%04d-%02d-%02d-%02d-%02d-%02d-%02d" (year, month, day, hour, minute,
// second, milliseconds / 10) and ".JPG" (ImageFormat 1), ".GIF" (3), ".PNG"
// (4) or ".BMP" (any other value).
// Example: /home/u/Pictures/Vistrel/2005-03-07-14-05-09-42.JPG.
QString QuickCaptureFileName(const CaptureSettings& settings, const QDateTime& localTime);

// The file types a snapshot can be written as: the image kit's three
// (ImageTypeFromName: ".BMP", ".GIF", ".JPG"), ".JPEG" as JPEG and ".PNG"
// (written through Qt's image writer), without regard to case.
inline constexpr int kSnapshotTypePng = 100;
// The type code for fileName: imagekit::kTypeBmp/kTypeGif/kTypeJpeg,
// kSnapshotTypePng, or imagekit::kTypeNone for any other name.
int SnapshotTypeFromName(const QString& fileName);

// What writing a snapshot came to.
struct SnapshotResult {
    enum Outcome {
        kWritten,          // the file holds the picture
        kNoPicture,        // the working copy was empty: nothing written
        kUnsupportedType,  // the name selects no type: nothing written
        kWriteFailed,      // the file could not be created or written
    };
    Outcome outcome = kNoPicture;
    // kWriteFailed: why, as the system says it ("Permission denied").
    QString reason;
    bool Written() const { return outcome == kWritten; }
};

// Writes workingCopy (the caller's copy of the display image; an empty image
// means there is no picture) to fileName in the type SnapshotTypeFromName
// gives: raised to 24 bits first; for GIF reduced to 8 bits (ReduceTo8Bit).
// The file is replaced without asking. sound (may be null) plays when the
// file was written. Traces "CaptureImage:%d" with the milliseconds taken.
SnapshotResult CaptureImage(imagekit::Image workingCopy, const QString& fileName,
                            CShutterSound* sound);

// The message that tells the user why fileName was not written (result not
// kWritten and not kNoPicture): the file's name, then the reason.
QString SnapshotFailureText(const QString& fileName, const SnapshotResult& result);

// The picture as a top-down 32-bit image (null for an empty image).
QImage ToQImage(const imagekit::Image& image);

// The packed bitmap of image (CopyToHandle) behind a 14-byte file header:
// the bytes of a Windows bitmap file. Empty for an empty image.
QByteArray PackedBitmapFile(const imagekit::Image& image);

// Places image on the clipboard: the picture itself and its bitmap as
// "image/bmp" (PackedBitmapFile). False when the data could not be placed.
bool CopyImageToClipboard(const imagekit::Image& image);
