// Files of this computer dragged onto a view: a drag is accepted when it
// carries at least one local file (a URL with a local path), and a drop
// gives those paths, in the drag's order; other URLs and other data are left
// out. UI thread.
#pragma once

#include <QStringList>

class QDropEvent;

// Accepts the drag (as a copy) when it carries local files, else ignores it.
void AcceptFileDrag(QDropEvent* event);

// The local files of the drop, accepting it as a copy when there are any.
QStringList DroppedFiles(QDropEvent* event);
