#include "viewer/deploy/DeviceLinkMessages.h"

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"

namespace {

std::string Name(const DeviceLinkSettings& device) {
    std::string name = device.user.empty() ? device.host : device.user + "@" + device.host;
    if (device.port > 0) {
        name.append(":").append(std::to_string(device.port));
    }
    return "\"" + name + "\"";
}

}  // namespace

std::string UnknownHostKeyQuestion(const DeviceLinkSettings& device,
                                   const std::string& fingerprint) {
    // The fingerprint is "<key type> <hash>" (KeyFingerprint); where the key
    // lies and which tool shows it differ from one SSH server to another
    // (OpenSSH, dropbear), so the question names only the key's type.
    const std::size_t space = fingerprint.find(' ');
    const std::string key =
        space == std::string::npos ? "host key" : fingerprint.substr(0, space) + " host key";
    return "The device " + Name(device) +
           " has not been seen before.\nIts host key fingerprint is:\n\n" + fingerprint +
           "\n\nCompare it with the fingerprint of the " + key +
           " of the device's own SSH server, read on the device itself.\nTrust this device?";
}

std::string HostKeyDeclinedText(const DeviceLinkSettings& device) {
    return "The host key of " + Name(device) + " was not accepted. Nothing was done on the device.";
}

std::string WrongArchitectureText(const DeviceLinkSettings& device, const std::string& deviceArch,
                                  const std::string& agentArch) {
    return "The device " + Name(device) + " is a " + deviceArch +
           " computer, but this viewer carries the agent only for " + agentArch +
           ". Nothing was installed on the device. (A build of Vistrel for " + deviceArch +
           " is needed: see the README on builds for other architectures.)";
}

std::string LibraryList(const std::string& missing) {
    std::string list;
    std::size_t start = 0;
    while (start < missing.size()) {
        std::size_t end = missing.find('\n', start);
        end = end == std::string::npos ? missing.size() : end;
        if (end > start) {
            list.append(list.empty() ? "" : ", ").append(missing, start, end - start);
        }
        start = end + 1;
    }
    return list;
}

std::string MissingLibrariesText(const DeviceLinkSettings& device, const std::string& missing) {
    return "The device " + Name(device) +
           " lacks shared libraries that the agent needs: " + LibraryList(missing) +
           ". Nothing was installed on the device. Install them there (for instance with the "
           "device's package manager) and connect again.";
}

std::string LinkLostText(const DeviceLinkSettings& device, const std::string& report) {
    std::string text =
        "The link to the device " + Name(device) + " was lost, and with it the agent's connection.";
    if (!report.empty()) {
        text += "\n\n(" + report + ")";
    }
    return text + "\nConnect To Device again once the device can be reached.";
}

std::string DeviceLinkFailureText(const DeviceLinkSettings& device, std::int32_t linkResult,
                                  const std::string& report) {
    std::string text;
    switch (linkResult) {
        case CE_RAPI_E_HOST_KEY_CHANGED:
            text = "The host key of " + Name(device) +
                   " has changed since it was trusted. The link is refused: another machine may "
                   "be answering in the device's place. If the device was reinstalled, remove "
                   "its line from " +
                   device.knownHostsFile + " and connect again.";
            break;
        case CE_RAPI_E_AUTH_REFUSED:
            text = "The device " + Name(device) +
                   " refused the key. The link signs in with a key or the key agent only: add "
                   "your public key to ~/.ssh/authorized_keys on the device, or choose the key "
                   "under Tools > Device Link.";
            break;
        case CE_RAPI_E_UNREACHABLE:
            text = "The device " + Name(device) +
                   " cannot be reached. Check that it is on, on the network, and runs an SSH "
                   "server.";
            break;
        case CE_RAPI_E_PORT_TAKEN:
            text = "Port 15532 is already in use on the device " + Name(device) +
                   ", so the agent's connection cannot be carried back. End the program that "
                   "uses it on the device and try again.";
            break;
        case CE_RAPI_E_NO_SSH:
            text = "The ssh program is not installed on this computer (package openssh-client).";
            break;
        case CE_RAPI_E_DEVICE_SETUP:
            text = "The device " + Name(device) +
                   " was reached, but its Vistrel folder or installer cannot be made there.";
            break;
        case CE_RAPI_E_INVALID_ARG:
            text =
                "The device link settings are incomplete: choose a host under Tools > Device "
                "Link.";
            break;
        default:
            text = "The link to the device " + Name(device) + " failed.";
            break;
    }
    if (!report.empty()) {
        text += "\n\n(" + report + ")";
    }
    return text + "\nNothing was done on the device.";
}

std::string DeviceLinkName(const DeviceLinkSettings& device) {
    if (device.kind != VISTREL_LINK_SSH) {
        return "Vistrel handheld";
    }
    // Appended piece by piece (GCC 12 warns wrongly about "@" + std::string).
    std::string name;
    if (!device.user.empty()) {
        name.append(device.user).append("@");
    }
    name.append(device.host);
    if (device.port != 0 && device.port != 22) {
        name.append(":").append(std::to_string(device.port));
    }
    return name;
}
