// The environment variables the programs, the emulated handheld and the
// remote-API provider read. Each name is spelled here only.
#pragma once

// The device's root folder. The emulated handheld sets it for the programs
// it starts; the agent keeps its files there, the installer installs there.
inline constexpr char kDeviceRootVariable[] = "VISTREL_DEVICE_ROOT";

// The folder of the emulated handheld's registration and lock (default: the
// user's runtime folder). Read by the handheld and the remote-API provider.
inline constexpr char kRuntimeDirVariable[] = "VISTREL_RUNTIME_DIR";

// The folder of the viewer's single-instance lock (default /tmp).
inline constexpr char kLockFolderVariable[] = "VISTREL_LOCK_DIR";
