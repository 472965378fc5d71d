// The "Device Link" dialog's Test: opens a link with the settings given,
// reports what it found as lines of text (reachable, host key, key accepted,
// the device's architecture and display, whether the agent's shared
// libraries are there) and closes it again. The link's own choice is put
// back afterwards. Blocks the calling (UI) thread while
// the device answers; call it only while no agent is connected.
#pragma once

#include <string>

#include "viewer/deploy/DeviceLinkSettings.h"

class CRapiLink;

std::string TestDeviceLink(CRapiLink& link, const DeviceLinkSettings& settings);
