// The agent's installation cabinet: the setup descriptor "_setup.ini" and the
// agent program, as vistrel-mkcab writes it for the viewer to carry.
//
// Its descriptor: application "Vistrel", provider "Norvale"; the file
// cevistrel.exe installed as "\windows\cevistrel.exe"; the shortcut "Vistrel"
// in the device's Programs folder, "\Programs\Vistrel.desktop", starting the
// installed agent.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/handheld/cabinet/SetupDescriptor.h"

inline constexpr std::string_view kAgentEntryName = "cevistrel.exe";
inline constexpr std::string_view kAgentDevicePath = "\\windows\\cevistrel.exe";
inline constexpr std::string_view kAgentShortcutName = "Vistrel";
inline constexpr std::string_view kAgentShortcutDevicePath = "\\Programs\\Vistrel.desktop";

SetupDescriptor VistrelSetupDescriptor();

// The cabinet for these agent program bytes; empty when they do not fit the
// format (8 GiB and more).
std::vector<std::uint8_t> MakeVistrelCabinet(std::span<const std::uint8_t> agentProgram);
