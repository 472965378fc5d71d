/*
 * Finds the loader path inside an ELF image held in memory. ProgramInterpreter takes word size and
 * byte order from the identification bytes, locates the program header table and walks it to the
 * first interpreter entry, which alone decides the result. Multi-byte fields go through Read,
 * which checks the bounds, so a truncated image ends in an empty string.
 */
#include "platform/remoteapi/ssh/ProgramInterpreter.h"

namespace {

constexpr std::uint32_t kInterpreterHeader = 3;  // PT_INTERP
// Longer paths are not a loader's.
constexpr std::uint64_t kMaxPath = 4096;

// Reads an unsigned number of width bytes at offset; false past the end.
bool Read(std::span<const std::uint8_t> bytes, std::uint64_t offset, int width, bool bigEndian,
          std::uint64_t* value) {
    // Subtracting after the first test cannot wrap, whereas offset + width could for an offset
    // near the 64-bit limit.
    if (offset > bytes.size() || bytes.size() - offset < static_cast<std::uint64_t>(width)) {
        return false;
    }
    *value = 0;
    for (int i = 0; i < width; ++i) {
        // Takes the most significant byte first: little-endian 38 00 is read as 0x00, then 0x38,
        // giving 56.
        const std::uint64_t byte = bytes[offset + (bigEndian ? i : width - 1 - i)];
        *value = (*value << 8) | byte;
    }
    return true;
}

}  // namespace

std::string ProgramInterpreter(std::span<const std::uint8_t> program) {
    if (program.size() < 16 || program[0] != 0x7f || program[1] != 'E' || program[2] != 'L' ||
        program[3] != 'F' || (program[4] != 1 && program[4] != 2) ||
        (program[5] != 1 && program[5] != 2)) {
        return {};
    }
    const bool wide = program[4] == 2;
    const bool bigEndian = program[5] == 2;
    const int word = wide ? 8 : 4;
    std::uint64_t tableOffset = 0;
    std::uint64_t entrySize = 0;
    std::uint64_t entries = 0;
    // An entry smaller than 56 or 32 bytes could not hold the fields read below, so such a table
    // is refused.
    if (!Read(program, wide ? 32 : 28, word, bigEndian, &tableOffset) ||
        !Read(program, wide ? 54 : 42, 2, bigEndian, &entrySize) ||
        !Read(program, wide ? 56 : 44, 2, bigEndian, &entries) ||
        entrySize < static_cast<std::uint64_t>(wide ? 56 : 32)) {
        return {};
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = tableOffset + i * entrySize;
        std::uint64_t type = 0;
        // A sum below tableOffset means that the addition wrapped around.
        if (entry < tableOffset || !Read(program, entry, 4, bigEndian, &type)) {
            return {};
        }
        if (type != kInterpreterHeader) {
            continue;
        }
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        if (!Read(program, entry + (wide ? 8 : 4), word, bigEndian, &offset) ||
            !Read(program, entry + (wide ? 32 : 16), word, bigEndian, &length) || length < 2 ||
            length > kMaxPath || offset > program.size() || program.size() - offset < length) {
            return {};
        }
        const std::span<const std::uint8_t> text = program.subspan(offset, length);
        // Leaves off the last byte, which must be the NUL. As length is at least 2, path has a
        // first character to test.
        std::string path(text.begin(), text.end() - 1);
        // A path, one line, without its NUL inside.
        if (text.back() != 0 || path.front() != '/' ||
            path.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
            return {};
        }
        return path;
    }
    return {};
}
