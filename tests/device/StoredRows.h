// The rows of a captured frame (bottom row first, as stored) that a
// capture's changed rectangles reach: their bounds' rows upside down.
#pragma once

#include "core/DamageList.h"

inline Span StoredRows(const DamageList& changed, int height) {
    return changed.Bounds().y.Flipped(height);
}
