// The setup descriptor inside an installation cabinet: which application it
// installs, which of the cabinet's files go where on the device, and which
// shortcuts the device's launcher gets. It is the cabinet's entry
// "_setup.ini", UTF-8 text:
//
//   ; comment lines start with ';' or '#'
//   [Setup]
//   Application=Vistrel
//   Provider=Norvale
//
//   [File]                             one section per installed file
//   Source=cevistrel.exe               the cabinet entry
//   Destination=\windows\cevistrel.exe the device path it is installed as
//
//   [Shortcut]                         one section per shortcut
//   Name=Vistrel                       the name the launcher shows
//   Location=\Programs\Vistrel.desktop the device path of the shortcut file
//   Target=\windows\cevistrel.exe      the device program it starts
//
// Keys and values are trimmed of spaces and tabs; lines may end with CR LF.
// [Setup] comes once and first; every key of a section must be given, once;
// other sections or keys are errors. Values are device paths or names taken
// as they are (no escapes); they may not hold control characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kSetupDescriptorName = "_setup.ini";
inline constexpr std::size_t kMaxSetupItems = 64;

struct SetupFile {
    std::string source;       // cabinet entry name
    std::string destination;  // device path
};

struct SetupShortcut {
    std::string name;      // shown by the launcher
    std::string location;  // device path of the .desktop file
    std::string target;    // device path of the program
};

struct SetupDescriptor {
    std::string application;
    std::string provider;
    std::vector<SetupFile> files;
    std::vector<SetupShortcut> shortcuts;
};

// The descriptor's text; empty when a value holds a control character or is
// empty.
std::string FormatSetupDescriptor(const SetupDescriptor& descriptor);

// Parses the text. False with *error (a message naming the line) when it breaks
// the rules above or has more than kMaxSetupItems files or shortcuts.
bool ParseSetupDescriptor(std::string_view text, SetupDescriptor* descriptor, std::string* error);
