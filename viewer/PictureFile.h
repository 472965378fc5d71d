// Reading back the picture files the viewer writes: Windows bitmap, JPEG and
// GIF through the image kit, PNG through Qt's image reader (which the PNG
// snapshots are written with). Any thread: the kit's images and Qt's image
// reader are reentrant.
#pragma once

#include <string>

#include <QString>

#include "platform/imagekit/Image.h"

// Reads the file at path (a local file name, as QFile::encodeName gives it)
// into *picture. type: a code of SnapshotTypeFromName (imagekit::kTypeBmp,
// kTypeGif, kTypeJpeg or kSnapshotTypePng), or imagekit::kTypeNone to try
// each of them. True with the picture (the kit's types at their own depth,
// PNG as 24 bits); false with *picture empty and *reason (may be null) saying
// why in the user's words: the system's text for a file that cannot be
// opened, or that it holds no picture of the four types.
bool ReadPictureFile(const std::string& path, int type, imagekit::Image* picture, QString* reason);
