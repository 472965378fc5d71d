// The frame intake's trace sink in the viewer: its lines go to the viewer's
// trace function (Trace.h), which appends the line feed. A file of its own
// because the intake's TraceSink record and the viewer's trace hook share a
// name, so no file can see both declarations.
#pragma once

// TraceSink::pfnTrace of the frame's intake; user is unused. Any thread.
void ViewerIntakeTrace(void* user, const char* text);
// TraceSink::pfnEnabled: whether the viewer's trace writes lines (ViewerTraceEnabled).
bool ViewerIntakeTraceEnabled(void* user);
