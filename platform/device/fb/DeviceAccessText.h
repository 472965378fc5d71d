// The sentence the agent shows when it cannot open a device node of the
// framebuffer back end, naming what would let it (the node's group, the
// agent's udev rule).
#pragma once

#include <string>

// The udev rule file that comes with the agent (agent/udev/).
inline constexpr const char* kUinputRuleFile = "70-vistrel-uinput.rules";

// For the framebuffer (/dev/fb0): the reason and, when the node exists, the
// group that may read it.
std::string FramebufferAccessText(const std::string& path, int error);

// For uinput (/dev/uinput): the reason and the udev rule that gives the
// group "input" access (and the node's own group when it is another).
std::string UinputAccessText(const std::string& path, int error);
