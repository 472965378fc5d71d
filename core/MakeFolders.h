// Making a folder with the missing ones above it.
#pragma once

#include <string>

// Makes folder and each missing folder above it, mode 0700 (folders of this
// user's alone); true when folder is a folder afterwards (also when it was
// there already). Threads: any.
bool MakeFolders(const std::string& folder);
