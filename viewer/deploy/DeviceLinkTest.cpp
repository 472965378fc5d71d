#include "viewer/deploy/DeviceLinkTest.h"

#include "platform/remoteapi/DeviceLinkApi.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/DeviceLinkMessages.h"
#include "viewer/deploy/RapiLink.h"

namespace {

std::string Line(const std::string& text, const std::string& key) {
    if (text.find(key + "=") == std::string::npos) {
        return "?";
    }
    const std::string value = ProbeValue(text, key);
    return value.empty() ? "(none found)" : value;
}

// Whether the device has what the agent it gets needs to run.
std::string LibrariesLine(CRapiLink& link, const AgentChoice* agent) {
    if (agent == nullptr) {
        return "not checked (no agent for this architecture)";
    }
    std::string missing;
    switch (CheckAgentLibraries(link, &missing, agent->nCabinetId)) {
        case VISTREL_LIBRARIES_PRESENT:
            return "all there";
        case VISTREL_LIBRARIES_MISSING:
            return "MISSING " + LibraryList(missing);
        case VISTREL_LIBRARIES_UNKNOWN:
            return "not checked (the device could not list them)";
        default:
            return "not checked (" + link.LinkReport() + ")";
    }
}

}  // namespace

std::string TestDeviceLink(CRapiLink& link, const DeviceLinkSettings& settings) {
    if (!link.IsLoaded()) {
        return "The device link (librapi.so) is not available on this computer.";
    }
    const DeviceLinkSettings saved = link.DeviceLink();
    link.SetDeviceLink(settings);
    std::string text;
    if (link.Connect() == 0) {
        if (settings.kind == VISTREL_LINK_HANDHELD) {
            text = "Emulated handheld: running.";
        } else {
            const std::string probe = link.ProbeDevice();
            AgentChoice agent;
            const bool carried = ChooseDeviceAgent(ProbeValue(probe, "arch"), &agent);
            text = "Reachable: yes\nHost key: trusted\nKey accepted: yes\nArchitecture: " +
                   Line(probe, "arch") + "\nDisplay: " + Line(probe, "display") +
                   "\nPort 15532 on the device: free (forwarded to this computer)" + "\nAgent: " +
                   (carried ? agent.name
                            : "none for this architecture (this viewer carries the agent for " +
                                  AgentArchitecture() + ")") +
                   "\nAgent's libraries: " + LibrariesLine(link, carried ? &agent : nullptr);
        }
        link.Disconnect();
    } else {
        const std::string report = link.LinkReport();
        switch (link.LastLinkResult()) {
            case CE_RAPI_E_HOST_UNKNOWN: {
                const std::string fingerprint = link.ScanHostKey();
                text = "Reachable: yes\nHost key: not trusted yet (" +
                       (fingerprint.empty() ? std::string("fingerprint unknown") : fingerprint) +
                       "); Connect To Device asks you to accept it";
                break;
            }
            case CE_RAPI_E_HOST_KEY_CHANGED:
                text = "Reachable: yes\nHost key: CHANGED since it was trusted - refused";
                break;
            case CE_RAPI_E_AUTH_REFUSED:
                text = "Reachable: yes\nHost key: trusted\nKey accepted: no";
                break;
            case CE_RAPI_E_PORT_TAKEN:
                text = "Reachable: yes\nKey accepted: yes\nPort 15532 on the device: in use";
                break;
            case CE_RAPI_E_UNREACHABLE:
                text = "Reachable: no";
                break;
            default:
                text = settings.kind == VISTREL_LINK_HANDHELD
                           ? "Emulated handheld: not running (start vistrel-handheld)."
                           : "The link failed.";
                break;
        }
        if (!report.empty()) {
            text += "\n(" + report + ")";
        }
    }
    link.SetDeviceLink(saved);
    return text;
}
