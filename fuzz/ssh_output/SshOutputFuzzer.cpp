// libFuzzer harness: arbitrary bytes as what ssh, ssh-keygen and the device
// script print (DeviceOutput.h): ldd's listing, a key fingerprint line,
// "key=value" output, numbers, ssh's failure messages; and as a program
// whose dynamic loader is looked up (ProgramInterpreter.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/remoteapi/ssh/DeviceOutput.h"
#include "platform/remoteapi/ssh/ProgramInterpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& library : MissingLibraries(text)) {
        // A name taken from the text, never empty, one line.
        if (library.empty() || library.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    const std::string fingerprint = KeyFingerprint(text);
    if (fingerprint.size() > size) {
        __builtin_trap();
    }
    const std::string value = OutputValue(text, "installer");
    if (value.size() > size || value.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    std::uint64_t number = 0;
    ParseDecimal(value, &number);
    int pid = 0;
    ParseDecimal(text, &pid);
    (void)ClassifySshFailure(text);
    const std::string loader = ProgramInterpreter({data, size});
    if (loader.size() > size || loader.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    if (LastLine(text).size() > size) {
        __builtin_trap();
    }
    return 0;
}
