// The POSIX shell script that takes a file sent to the device, run there by
// "/bin/sh -c <script> sh <op> <folder> <stem> <extension> <part> <size>"
// (every word quoted), with the file's bytes on its stdin for "put".
//
//   put   makes the folder when missing ("~" and "~/..." are the device user's
//         home, a relative folder is in the home), creates <part> in it
//         exclusively, appends stdin to it, checks that <size> bytes arrived,
//         then gives it the first free name of <stem><extension>,
//         "<stem> (1)<extension>", ... (up to 9999) by a hard link, which
//         fails when the name exists (on a file system without hard links:
//         the name is created exclusively and the part moved onto it), and
//         removes <part>. Prints "number=<n>" (0: the name itself). Nothing
//         that exists is ever overwritten; on any failure, and when it is
//         ended by a signal, <part> is removed.
//   drop  removes <part> from the folder (after a transfer was cut off).
//
// Exit codes (ssh's own failure is 255): 3 the folder cannot be made, 4 ended
// by a signal, 5 no file can be created in the folder, 6 writing failed (a
// full disk: the device's message is the last line of stderr), 7 fewer bytes
// arrived than announced, 8 no free name, 9 the name leaves the folder.
#pragma once

#include <string_view>

std::string_view DeviceFileScript();

// Exit codes of the script.
inline constexpr int kFileScriptNoFolder = 3;
inline constexpr int kFileScriptSignalled = 4;
inline constexpr int kFileScriptNoCreate = 5;
inline constexpr int kFileScriptWriteFailed = 6;
inline constexpr int kFileScriptIncomplete = 7;
inline constexpr int kFileScriptNoFreeName = 8;
inline constexpr int kFileScriptBadName = 9;
