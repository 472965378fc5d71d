// libFuzzer harness: arbitrary bytes as an installation cabinet, and the setup
// descriptor parser on the descriptor entry (or on the bytes themselves when
// they are no cabinet).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handheld/cabinet/CabinetReader.h"
#include "platform/handheld/cabinet/SetupDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CabinetReader reader;
    std::string_view descriptorText(reinterpret_cast<const char*>(data), size);
    if (reader.Read({data, size}) == CabinetStatus::kOk) {
        std::size_t total = 0;
        for (const CabinetEntry& entry : reader.Entries()) {
            total += entry.data.size();  // every span lies within the input
            if (entry.data.data() < data || entry.data.data() + entry.data.size() > data + size) {
                __builtin_trap();
            }
        }
        (void)total;
        const CabinetEntry* descriptor = reader.Find(kSetupDescriptorName);
        if (descriptor == nullptr) {
            return 0;
        }
        descriptorText = {reinterpret_cast<const char*>(descriptor->data.data()),
                          descriptor->data.size()};
    }
    SetupDescriptor parsed;
    std::string error;
    if (ParseSetupDescriptor(descriptorText, &parsed, &error)) {
        // What parses formats again and parses to the same.
        std::string again = FormatSetupDescriptor(parsed);
        SetupDescriptor reparsed;
        if (again.empty() || !ParseSetupDescriptor(again, &reparsed, &error) ||
            reparsed.files.size() != parsed.files.size() ||
            reparsed.shortcuts.size() != parsed.shortcuts.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
