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
// followed directly by "%04d-%02d-%02d-%02d-%02d-%02d-%02d" (year, month,
// day, hour, minute, second, milliseconds / 10) and ".JPG" (ImageFormat 1),
// ".GIF" (3) or ".BMP" (any other value).
// Example: /home/u/Documents/Vistrel/2005-03-07-14-05-09-42.JPG.
QString QuickCaptureFileName(const CaptureSettings& settings, const QDateTime& localTime);

// Writes workingCopy (the caller's copy of the display image; an empty image
// means there is no picture) to fileName in the type ImageTypeFromName gives:
// raised to 24 bits first; for GIF reduced to 8 bits (ReduceTo8Bit). The file
// is replaced without asking. A name of no recognised type writes nothing and
// plays nothing; otherwise sound (may be null) plays, also when the file
// could not be opened. Traces "CaptureImage:%d" with the milliseconds taken.
// Always returns false, as callers never act on the outcome.
bool CaptureImage(imagekit::Image workingCopy, const QString& fileName, CShutterSound* sound);

// The picture as a top-down 32-bit image (null for an empty image).
QImage ToQImage(const imagekit::Image& image);

// The packed bitmap of image (CopyToHandle) behind a 14-byte file header:
// the bytes of a Windows bitmap file. Empty for an empty image.
QByteArray PackedBitmapFile(const imagekit::Image& image);

// Places image on the clipboard: the picture itself and its bitmap as
// "image/bmp" (PackedBitmapFile). False when the data could not be placed.
bool CopyImageToClipboard(const imagekit::Image& image);
