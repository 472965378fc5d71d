// The script the SSH link runs on the device for each device call, with the
// device's /bin/sh. Its arguments:
//
//   $1 root   the device root folder: absolute, or below $HOME
//   $2 op     what to do (below)
//   $3 arg    the operation's argument ("" when it takes none)
//   $4 arg2   a second argument ("" when it takes none)
//   $5 --
//   $6...     the device path's components (already checked by the caller:
//             no "..", no separators, no control characters)
//
// Before any operation the path is walked from the root: a symbolic link on
// the way or as the file itself gives 5, a missing folder on the way 3.
//
//   op       arg / arg2              does                            prints
//   setup    -                       makes root/windows, root/Programs  "arch=<uname -m>",
//                                                                     "installer=<size>|none"
//   create   <disp>:<r|w>:<x|->      opens or creates as CeCreateFile  the file's size
//            disp: new always open existing truncate
//   append   - (data on stdin)       appends the data                -
//   read     <offset> / <count>      -                               the bytes
//   put      - (data on stdin)       replaces the file (temporary + rename), mode 0755
//   start    <command line> / <DISPLAY or "">  starts the program detached   its pid
//   probe    - / <DISPLAY or "">     -                               "arch=", "display="
//   libs     - (a program on stdin)  puts it in a scratch file in     "ldd=found" and ldd's
//                                    the root, lists what it needs    output, or "ldd=none";
//                                    (ldd), removes the file again    the file never stays
//   startentry  on <words>|off / <DISPLAY or "">   "entry=systemd|xdg|inittab|none"
//            the device start entry of the program (the path): first removes
//            every entry an earlier run made, then with "on" makes one that
//            starts the program with <words> when the device starts: a
//            systemd user unit (~/.config/systemd/user/vistrel-agent.service,
//            enabled) where `systemctl --user` answers, else an XDG autostart
//            entry (~/.config/autostart/vistrel-agent.desktop) where a
//            graphical session of the user runs, else a "::once:" line in a
//            busybox init's existing /etc/inittab (marked
//            VISTREL_START_ENTRY=1), which needs a user who may write it (5
//            otherwise); none of these: 50. Paths and words of other
//            characters than letters, digits and ._/+=:- give 123.
//   endagent -                       ends every process of the device   "ended=<count>"
//                                    user running the program of the path
//                                    (TERM, KILL after 2 s)
//
// Exit status: 0, or the device error code (2, 3, 5, 80, 112, 193 ...); ssh's
// own failure is 255, which the script never uses.
#pragma once

#include <string_view>

std::string_view DeviceShellScript();
