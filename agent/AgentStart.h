// What both builds of the agent (the window agent and the device build) do
// with their options before anything else: the back end the options ask for
// and the line that says which back end runs at what pacing.
#pragma once

#include <cstdint>
#include <string>

#include "agent/AgentOptions.h"
#include "platform/device/DeviceBackend.h"

// The back end AgentOptions::backend names (kAutomatic when it names none);
// false with a sentence for the user in *error when the name is none of
// x11, wayland, fb.
bool ReadBackendOption(const AgentOptions& options, DeviceBackendKind* requested,
                       std::string* error);

// "Screen: <back end>, at most every <interval> ms"; an empty name reads x11.
std::string DeviceLine(const std::string& backendName, std::uint32_t nFrameIntervalMs);
