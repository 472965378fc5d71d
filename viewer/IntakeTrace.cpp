/*
 * Passes trace text through "%s", so percent signs stay literal.
 */
#include "viewer/IntakeTrace.h"

#include "viewer/Trace.h"

void ViewerIntakeTrace(void*, const char* text) {
    ViewerTrace("%s", text);
}

bool ViewerIntakeTraceEnabled(void*) {
    return ViewerTraceEnabled();
}
