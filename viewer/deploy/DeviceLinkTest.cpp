/*
 * Tries a link with settings that are not yet the link's own and turns the outcome into lines of
 * text. An open link is asked for its architecture and display, which also decide the agent named
 * and the library check; a failed one is described from its result code, with the provider's
 * report added in brackets. The questions to the device need the link open, and the scan for a
 * host key needs the tried settings still in place, so closing and restoring come last.
 */
#include "viewer/deploy/DeviceLinkTest.h"

#include "platform/remoteapi/DeviceLinkApi.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/DeviceLinkMessages.h"
#include "viewer/deploy/LinkText.h"
#include "viewer/deploy/RapiLink.h"

#include <QtGlobal>

namespace {

using linktext::Tr;

// Tells two cases apart that ProbeValue both gives as empty: without "key=" in the text the answer
// is "?", as when the whole probe failed, while "display=" with nothing after it gives "(none
// found)".
std::string Line(const std::string& text, const std::string& key) {
    if (text.find(key + "=") == std::string::npos) {
        return "?";
    }
    const std::string value = ProbeValue(text, key);
    return value.empty() ? Tr(QT_TRANSLATE_NOOP("quillmoor", "(none found)")) : value;
}

// Whether the device has what the agent it gets needs to run.
std::string LibrariesLine(CRapiLink& link, const AgentChoice* agent) {
    // Without an agent there is no program whose libraries could be looked up, so the device is
    // not asked.
    if (agent == nullptr) {
        return Tr(QT_TRANSLATE_NOOP("quillmoor", "not checked (no agent for this architecture)"));
    }
    std::string missing;
    switch (CheckAgentLibraries(link, &missing, agent->nCabinetId)) {
        case VISTREL_LIBRARIES_PRESENT:
            return Tr(QT_TRANSLATE_NOOP("quillmoor", "all there"));
        case VISTREL_LIBRARIES_MISSING:
            return Tr(QT_TRANSLATE_NOOP("quillmoor", "MISSING %1"), LibraryList(missing));
        case VISTREL_LIBRARIES_UNKNOWN:
            return Tr(
                QT_TRANSLATE_NOOP("quillmoor", "not checked (the device could not list them)"));
        default:
            // Any other result means that the check itself failed, so the provider's report stands
            // in for the reason.
            return Tr(QT_TRANSLATE_NOOP("quillmoor", "not checked (%1)"), link.LinkReport());
    }
}

}  // namespace

std::string TestDeviceLink(CRapiLink& link, const DeviceLinkSettings& settings) {
    if (!link.IsLoaded()) {
        return Tr(QT_TRANSLATE_NOOP(
            "quillmoor", "The device link (librapi.so) is not available on this computer."));
    }
    // Kept before the tried settings go in; the exits after this point all pass the line that puts
    // them back.
    const DeviceLinkSettings saved = link.DeviceLink();
    link.SetDeviceLink(settings);
    std::string text;
    if (link.Connect() == 0) {
        if (settings.kind == VISTREL_LINK_HANDHELD) {
            text = Tr(QT_TRANSLATE_NOOP("quillmoor", "Emulated handheld: running."));
        } else {
            const std::string probe = link.ProbeDevice();
            AgentChoice agent;
            // agent is used only when this is true: a device whose architecture no carried agent
            // fits still gets its full report, with the agent's line saying so and the libraries
            // not checked.
            const bool carried = ChooseDeviceAgent(ProbeValue(probe, "arch"), &agent);
            // %1 the architecture, %2 the display, %3 the agent.
            const std::string agentText =
                carried ? agent.name
                        : Tr(QT_TRANSLATE_NOOP("quillmoor",
                                               "none for this architecture (this viewer carries "
                                               "the agent for %1)"),
                             AgentArchitecture());
            // The first three lines and the port are fixed text, not probed: Connect has
            // succeeded, and an unknown or changed key, a refused login and a taken port each have
            // a failure code of their own below.
            text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                        "Reachable: yes\nHost key: trusted\nKey accepted: "
                                        "yes\nArchitecture: %1\nDisplay: %2\nPort 15532 on the "
                                        "device: free (forwarded to this computer)\nAgent: %3"),
                      Line(probe, "arch"), Line(probe, "display"), agentText) +
                   "\n" +
                   Tr(QT_TRANSLATE_NOOP("quillmoor", "Agent's libraries: %1"),
                      LibrariesLine(link, carried ? &agent : nullptr));
        }
        // Comes after the probe and the library check, as ProbeDevice gives an empty text once the
        // link is closed.
        link.Disconnect();
    } else {
        // Read before ScanHostKey calls the provider again, so that it is the report on the failed
        // Connect.
        const std::string report = link.LinkReport();
        switch (link.LastLinkResult()) {
            case CE_RAPI_E_HOST_UNKNOWN: {
                // The scan takes the link's current settings, here still the tried ones. It only
                // fetches the fingerprint to show; the key is not accepted here.
                const std::string fingerprint = link.ScanHostKey();
                text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                            "Reachable: yes\nHost key: not trusted yet (%1); "
                                            "Connect To Device asks you to accept it"),
                          fingerprint.empty()
                              ? Tr(QT_TRANSLATE_NOOP("quillmoor", "fingerprint unknown"))
                              : fingerprint);
                break;
            }
            case CE_RAPI_E_HOST_KEY_CHANGED:
                text = Tr(QT_TRANSLATE_NOOP(
                    "quillmoor",
                    "Reachable: yes\nHost key: CHANGED since it was trusted - refused"));
                break;
            case CE_RAPI_E_AUTH_REFUSED:
                text = Tr(QT_TRANSLATE_NOOP("quillmoor",
                                            "Reachable: yes\nHost key: trusted\nKey accepted: no"));
                break;
            case CE_RAPI_E_PORT_TAKEN:
                text = Tr(QT_TRANSLATE_NOOP(
                    "quillmoor",
                    "Reachable: yes\nKey accepted: yes\nPort 15532 on the device: in use"));
                break;
            case CE_RAPI_E_UNREACHABLE:
                text = Tr(QT_TRANSLATE_NOOP("quillmoor", "Reachable: no"));
                break;
            default:
                text = settings.kind == VISTREL_LINK_HANDHELD
                           ? Tr(QT_TRANSLATE_NOOP(
                                 "quillmoor",
                                 "Emulated handheld: not running (start vistrel-handheld)."))
                           : Tr(QT_TRANSLATE_NOOP("quillmoor", "The link failed."));
                break;
        }
        if (!report.empty()) {
            text += "\n(" + report + ")";
        }
    }
    // Both the open and the failed path end here, so a test leaves the link's chosen device as it
    // was.
    link.SetDeviceLink(saved);
    return text;
}
