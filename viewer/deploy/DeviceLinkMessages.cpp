/*
 * Builds the texts the viewer shows about a device link: questions before connecting, refusals, a
 * lost link and failures by result code. Each function fills a translatable sentence with the
 * quoted device name and, where it has them, details such as a fingerprint or a list of libraries.
 * The functions keep no state and only return text; showing it and acting on the answer is up to
 * the caller. Sentences are whole literals with numbered places, because a translation may need
 * another word order.
 */
#include "viewer/deploy/DeviceLinkMessages.h"

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"
#include "viewer/deploy/LinkText.h"

#include <QtGlobal>

namespace {

using linktext::Tr;

// The port is shown whenever it is set, 22 included: user "root", host "unit" and port 22 give
// "root@unit:22" in quotes, while DeviceLinkName leaves the 22 out.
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
    // %1 the device, %2 the fingerprint, %3 the key's type ("ssh-ed25519").
    if (space == std::string::npos) {
        return Tr(QT_TRANSLATE_NOOP("quillmoor",
                                    "The device %1 has not been seen before.\nIts host key "
                                    "fingerprint is:\n\n%2\n\nCompare it with the fingerprint "
                                    "of the host key of the device's own SSH server, read on the "
                                    "device itself.\nTrust this device?"),
                  Name(device), fingerprint);
    }
    // With "ssh-ed25519 SHA256:..." the space is at 11, and the first 11 characters,
    // "ssh-ed25519", fill %3. The whole fingerprint still goes to %2, so that it can be compared
    // as it stands.
    return Tr(QT_TRANSLATE_NOOP("quillmoor",
                                "The device %1 has not been seen before.\nIts host key "
                                "fingerprint is:\n\n%2\n\nCompare it with the fingerprint of "
                                "the %3 host key of the device's own SSH server, read on the "
                                "device itself.\nTrust this device?"),
              Name(device), fingerprint, fingerprint.substr(0, space));
}

std::string HostKeyDeclinedText(const DeviceLinkSettings& device) {
    return Tr(
        QT_TRANSLATE_NOOP("quillmoor",
                          "The host key of %1 was not accepted. Nothing was done on the device."),
        Name(device));
}

std::string WrongArchitectureText(const DeviceLinkSettings& device, const std::string& deviceArch,
                                  const std::string& agentArch) {
    // %1 the device, %2 its architecture, %3 the agent's.
    return Tr(QT_TRANSLATE_NOOP("quillmoor",
                                "The device %1 is a %2 computer, but this viewer carries the agent "
                                "only for %3. Nothing was installed on the device. (A build of "
                                "Vistrel for %2 is needed: see the README on builds for other "
                                "architectures.)"),
              Name(device), deviceArch, agentArch);
}

// Turns one library per line into a list for a sentence. For "liba.so\n\nlibb.so" the first piece
// is 0 to 7, the empty line at 8 adds nothing, and the last piece runs from 9 to the end at 16,
// giving "liba.so, libb.so". Empty input gives "".
std::string LibraryList(const std::string& missing) {
    std::string list;
    std::size_t start = 0;
    while (start < missing.size()) {
        std::size_t end = missing.find('\n', start);
        end = end == std::string::npos ? missing.size() : end;
        // Skipping empty pieces keeps a blank line or a doubled newline from leaving a bare comma
        // in the list.
        if (end > start) {
            list.append(list.empty() ? "" : ", ").append(missing, start, end - start);
        }
        start = end + 1;
    }
    return list;
}

std::string MissingLibrariesText(const DeviceLinkSettings& device, const std::string& missing) {
    // %1 the device, %2 the libraries, separated by commas.
    return Tr(QT_TRANSLATE_NOOP("quillmoor",
                                "The device %1 lacks shared libraries that the agent needs: %2. "
                                "Nothing was installed on the device. Install them there (for "
                                "instance with the device's package manager) and connect again."),
              Name(device), LibraryList(missing));
}

// The report is added as it came, untranslated and in parentheses, and left out with its brackets
// when empty. The advice to connect again is a separate literal so that it can follow either form.
std::string LinkLostText(const DeviceLinkSettings& device, const std::string& report) {
    std::string text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                            "The link to the device %1 was lost, and with it the "
                                            "agent's connection."),
                          Name(device));
    if (!report.empty()) {
        text += "\n\n(" + report + ")";
    }
    return text + "\n" +
           Tr(QT_TRANSLATE_NOOP("quillmoor",
                                "Connect To Device again once the device can be reached."));
}

// The code picks the sentence, then the report and a closing sentence are added for all cases
// alike, so a case added here ends with "Nothing was done on the device." too.
std::string DeviceLinkFailureText(const DeviceLinkSettings& device, std::int32_t linkResult,
                                  const std::string& report) {
    std::string text;
    switch (linkResult) {
        // The known-hosts file is named from the settings, as that is the file whose line the user
        // has to remove.
        case CE_RAPI_E_HOST_KEY_CHANGED:
            // %1 the device, %2 the known-hosts file.
            text = Tr(QT_TRANSLATE_NOOP(
                          "quillmoor",
                          "The host key of %1 has changed since it was trusted. The link is "
                          "refused: another machine may be answering in the device's place. If "
                          "the device was reinstalled, remove its line from %2 and connect "
                          "again."),
                      Name(device), device.knownHostsFile);
            break;
        case CE_RAPI_E_AUTH_REFUSED:
            text = Tr(QT_TRANSLATE_NOOP(
                          "quillmoor",
                          "The device %1 refused the key. The link signs in with a key or the key "
                          "agent only: add your public key to ~/.ssh/authorized_keys on the "
                          "device, or choose the key under Tools > Device Link."),
                      Name(device));
            break;
        case CE_RAPI_E_UNREACHABLE:
            text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                        "The device %1 cannot be reached. Check that it is on, on "
                                        "the network, and runs an SSH server."),
                      Name(device));
            break;
        // The port number is part of the literal, so a change of port means changing this sentence
        // and its translations as well.
        case CE_RAPI_E_PORT_TAKEN:
            text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                        "Port 15532 is already in use on the device %1, so the "
                                        "agent's connection cannot be carried back. End the "
                                        "program that uses it on the device and try again."),
                      Name(device));
            break;
        // Here and for the incomplete settings the cause lies on this computer, and the sentence
        // names no device.
        case CE_RAPI_E_NO_SSH:
            text = Tr(QT_TRANSLATE_NOOP(
                "quillmoor",
                "The ssh program is not installed on this computer (package openssh-client)."));
            break;
        case CE_RAPI_E_DEVICE_SETUP:
            text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                        "The device %1 was reached, but its Vistrel folder or "
                                        "installer cannot be made there."),
                      Name(device));
            break;
        case CE_RAPI_E_INVALID_ARG:
            text = Tr(QT_TRANSLATE_NOOP(
                "quillmoor",
                "The device link settings are incomplete: choose a host under Tools > Device "
                "Link."));
            break;
        // The result is a plain integer, so the compiler cannot tell when a code has no case; an
        // unknown one still gets a sentence, and the report after it carries what detail there is.
        default:
            text = Tr(QT_TRANSLATE_NOOP("quillmoor", "The link to the device %1 failed."),
                      Name(device));
            break;
    }
    if (!report.empty()) {
        text += "\n\n(" + report + ")";
    }
    return text + "\n" + Tr(QT_TRANSLATE_NOOP("quillmoor", "Nothing was done on the device."));
}

// A short label without quotes. A device of another kind than SSH gets the fixed name, and its
// user, host and port are not looked at.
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
    // Both 0, for no port set, and 22, the usual SSH port, are left out: "root@unit" for either,
    // but "root@unit:2222" for port 2222.
    if (device.port != 0 && device.port != 22) {
        name.append(":").append(std::to_string(device.port));
    }
    return name;
}
