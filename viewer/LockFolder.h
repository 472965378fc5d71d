// Where the viewer's single-instance lock and its raise socket live: a
// folder of this user's alone, so that no other user can hold this user's
// lock (and so stop this user's viewer) or answer in its place.
//
// The folder, in this order:
//   1. $VISTREL_LOCK_DIR when set and not empty (tests);
//   2. $XDG_RUNTIME_DIR when set, absolute and this user's alone;
//   3. $XDG_CACHE_HOME/vistrel, else $HOME/.cache/vistrel, made 0700 when
//      missing.
// "This user's alone": a folder itself (not a symbolic link), owned by the
// effective user, with no access for group or others. A folder that is not
// is refused (1 and 3) or passed over (2).
#pragma once

#include <string>

// Whether path is a folder of the effective user's alone (see above).
bool IsPrivateFolder(const std::string& path);

struct LockFolderChoice {
    std::string folder;  // empty: none could be had
    std::string why;     // when empty: what was wrong, for the error output
};

// The lock folder for these environment values (null or "" = unset).
LockFolderChoice ChooseLockFolder(const char* lockDir, const char* runtimeDir,
                                  const char* cacheHome, const char* home);

// The same for this process's environment.
LockFolderChoice ChooseLockFolder();
