// Which device "Connect To Device" reaches: the emulated handheld on this
// computer (the default) or a device over SSH, as the "Device Link" dialog
// sets it. Kept in the viewer's settings under keys of its own:
//
//   DeviceLink/Kind          0 emulated handheld, 1 device over SSH
//   DeviceLink/Host          SSH host name or address (or a Host of ssh_config)
//   DeviceLink/User          user on the device ("": ssh's choice)
//   DeviceLink/Port          0: ssh's choice (22)
//   DeviceLink/IdentityFile  private key file ("": the key agent, ssh's defaults)
//   DeviceLink/Display       DISPLAY on the device ("": the running session's)
//   DeviceLink/StartAgent    true: "Start the agent with the device" (default false)
//   DeviceLink/SendFolder    the device's folder files are sent to (default
//                            "~/Downloads"; "~" is the device user's home)
//
// No password is ever stored: the link authenticates with keys or the agent
// only. The trusted host keys live in a known-hosts file of the viewer's own,
// beside its settings file.
#pragma once

#include <string>

class QSettings;

struct DeviceLinkSettings {
    int kind = 0;  // VISTREL_LINK_HANDHELD or VISTREL_LINK_SSH (DeviceLinkApi.h)
    std::string host;
    std::string user;
    int port = 0;
    std::string identityFile;
    std::string display;
    // Connect To Device puts a start entry on the device (or, when false,
    // takes off the one it put there before).
    bool bStartAgentWithDevice = false;
    // Where File > "Send Files..." and files dropped on the view go.
    std::string sendFolder = "~/Downloads";
    // Not stored: where the viewer keeps its known hosts, the device root
    // folder ("": the provider's default) and an ssh_config file ("": the
    // user's own).
    std::string knownHostsFile;
    std::string deviceRoot;
    std::string sshConfig;
};

// Reads the settings; missing or bad values give the defaults above.
// knownHostsFile is set to the viewer's own file (KnownHostsPath).
DeviceLinkSettings LoadDeviceLinkSettings(QSettings& settings);

// Writes the stored keys.
void SaveDeviceLinkSettings(QSettings& settings, const DeviceLinkSettings& link);

// "<folder of the settings file>/known_hosts".
std::string KnownHostsPath(const QSettings& settings);
