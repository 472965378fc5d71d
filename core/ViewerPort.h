// The TCP port the viewer listens on and the agent connects to.
#pragma once

inline constexpr int kViewerPort = 15532;
