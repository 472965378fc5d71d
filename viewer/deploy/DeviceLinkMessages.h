// The texts the device link shows the user when "Connect To Device" cannot
// reach a device over SSH: each says what failed and what to do, and that
// nothing was done on the device (the link fails before any device call).
#pragma once

#include <cstdint>
#include <string>

#include "viewer/deploy/DeviceLinkSettings.h"

// The question for a host key seen for the first time, with its fingerprint
// ("<key type> <hash>"): it names the key's type, not where one SSH server
// keeps it.
std::string UnknownHostKeyQuestion(const DeviceLinkSettings& device,
                                   const std::string& fingerprint);

// The device's name, as the viewer shows it and remembers its view by:
// "<user>@<host>" over SSH ("<host>" without a user; ":<port>" added for a
// port other than 22), "Vistrel handheld" for the emulated handheld.
std::string DeviceLinkName(const DeviceLinkSettings& device);

// The user declined that key.
std::string HostKeyDeclinedText(const DeviceLinkSettings& device);

// The device's architecture is not the carried agent's: nothing installed.
std::string WrongArchitectureText(const DeviceLinkSettings& device, const std::string& deviceArch,
                                  const std::string& agentArch);

// The device lacks shared libraries the agent needs (missing: one a line):
// nothing installed.
std::string MissingLibrariesText(const DeviceLinkSettings& device, const std::string& missing);

// The missing libraries of CheckAgentLibraries, as a list for a sentence
// ("liblzo2.so.2, libfoo.so.1").
std::string LibraryList(const std::string& missing);

// The link ended by itself while the agent's screen was shown (report: what
// the provider said, may be empty).
std::string LinkLostText(const DeviceLinkSettings& device, const std::string& report);

// A failed link attempt: linkResult is a CE_RAPI_ code (DeviceLinkApi.h),
// report what the provider said (may be empty).
std::string DeviceLinkFailureText(const DeviceLinkSettings& device, std::int32_t linkResult,
                                  const std::string& report);
