/*
 * Builds the agent's cabinet in memory: the descriptor is formatted from fixed names and stored as
 * the first entry, the agent program follows as the second, and the finished bytes are returned.
 */
#include "platform/handheld/cabinet/VistrelCabinet.h"

#include <string>

#include "platform/handheld/cabinet/CabinetWriter.h"

SetupDescriptor VistrelSetupDescriptor() {
    SetupDescriptor descriptor;
    descriptor.application = "Vistrel";
    descriptor.provider = "Norvale";
    // The source must equal the name under which MakeVistrelCabinet stores the program, since the
    // installer looks the entry up by its exact name.
    descriptor.files.push_back({std::string(kAgentEntryName), std::string(kAgentDevicePath)});
    descriptor.shortcuts.push_back({std::string(kAgentShortcutName),
                                    std::string(kAgentShortcutDevicePath),
                                    std::string(kAgentDevicePath)});
    return descriptor;
}

std::vector<std::uint8_t> MakeVistrelCabinet(std::span<const std::uint8_t> agentProgram) {
    const std::string descriptor = FormatSetupDescriptor(VistrelSetupDescriptor());
    CabinetWriter writer;
    if (!writer.AddFile(
            kSetupDescriptorName, 0644,
            {reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size()}) ||
        !writer.AddFile(kAgentEntryName, 0755, agentProgram)) {
        return {};
    }
    return writer.Finish();
}
