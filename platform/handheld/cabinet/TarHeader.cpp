/*
 * Converts between a TarHeader and the 512-byte block that stands before an entry's data. Encoding
 * zeroes the block, fills its fields and computes the checksum last, since the sum covers the
 * other fields. Decoding recognizes an all-zero block first, then checks the checksum, magic,
 * numbers and name before it touches the caller's header, which is therefore written only on
 * success. Both directions share the field offsets and the checksum routine.
 */
#include "platform/handheld/cabinet/TarHeader.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kNameOffset = 0, kNameSize = 100;
constexpr std::size_t kModeOffset = 100, kModeSize = 8;
constexpr std::size_t kUidOffset = 108, kGidOffset = 116, kIdSize = 8;
constexpr std::size_t kSizeOffset = 124, kSizeSize = 12;
constexpr std::size_t kMtimeOffset = 136, kMtimeSize = 12;
constexpr std::size_t kChecksumOffset = 148, kChecksumSize = 8;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kMagicOffset = 257;
constexpr std::size_t kVersionOffset = 263;
constexpr std::size_t kPrefixOffset = 345, kPrefixSize = 155;

constexpr char kMagic[6] = {'u', 's', 't', 'a', 'r', '\0'};
constexpr char kVersion[2] = {'0', '0'};

// Writes value as digits octal digits followed by a NUL.
bool PutOctal(std::uint8_t* field, std::size_t fieldSize, std::uint64_t value) {
    const std::size_t digits = fieldSize - 1;
    // Fills from the last digit backwards, so short values get leading zeros: 0755 in an 8-byte
    // field becomes 0000755 and a NUL. Bits left in value after the loop mean that it did not fit.
    for (std::size_t i = digits; i-- > 0;) {
        field[i] = static_cast<std::uint8_t>('0' + (value & 7));
        value >>= 3;
    }
    field[digits] = '\0';
    return value == 0;
}

// Reads an octal field: optional leading spaces, at least one digit, then only
// NUL or spaces up to the field's end.
bool GetOctal(const std::uint8_t* field, std::size_t fieldSize, std::uint64_t* value) {
    std::size_t i = 0;
    while (i < fieldSize && field[i] == ' ') {
        ++i;
    }
    std::uint64_t result = 0;
    std::size_t digits = 0;
    for (; i < fieldSize && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        // A larger result would lose its top bits in the shift by three.
        if (result > (UINT64_MAX >> 3)) {
            return false;
        }
        result = (result << 3) | static_cast<std::uint64_t>(field[i] - '0');
    }
    if (digits == 0) {
        return false;
    }
    for (; i < fieldSize; ++i) {
        if (field[i] != '\0' && field[i] != ' ') {
            return false;
        }
    }
    *value = result;
    return true;
}

std::uint32_t Checksum(const std::uint8_t* block) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kTarBlockSize; ++i) {
        // The checksum field counts as spaces, so the sum is the same before and after it is
        // stored.
        const bool inField = i >= kChecksumOffset && i < kChecksumOffset + kChecksumSize;
        sum += inField ? static_cast<std::uint32_t>(' ') : block[i];
    }
    return sum;
}

// A text that fills its field has no NUL, so the field size bounds the scan. The view points into
// the block and is valid only as long as that is.
std::string_view FieldText(const std::uint8_t* field, std::size_t fieldSize) {
    const char* text = reinterpret_cast<const char*>(field);
    std::size_t length = 0;
    while (length < fieldSize && text[length] != '\0') {
        ++length;
    }
    return {text, length};
}

}  // namespace

bool EncodeTarHeader(const TarHeader& header, std::uint8_t* block) {
    std::memset(block, 0, kTarBlockSize);
    std::string_view name = header.name;
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string_view prefix;
    if (name.size() > kNameSize) {
        // The split point: the first '/' that leaves at most 100 bytes behind it.
        std::size_t slash = name.find('/', name.size() - kNameSize - 1);
        // For a 150-byte name the search starts at index 49, where a slash leaves exactly 100
        // bytes. A slash at 0 would give an empty prefix, and decoding would then lose the slash;
        // one at the very end would leave an empty name.
        if (slash == std::string_view::npos || slash == 0 || slash > kPrefixSize ||
            slash + 1 == name.size()) {
            return false;
        }
        prefix = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    std::memcpy(block + kNameOffset, name.data(), name.size());
    if (!prefix.empty()) {
        std::memcpy(block + kPrefixOffset, prefix.data(), prefix.size());
    }
    if (header.mode > 07777 || !PutOctal(block + kModeOffset, kModeSize, header.mode) ||
        !PutOctal(block + kUidOffset, kIdSize, 0) || !PutOctal(block + kGidOffset, kIdSize, 0) ||
        !PutOctal(block + kSizeOffset, kSizeSize, header.size) ||
        !PutOctal(block + kMtimeOffset, kMtimeSize, header.mtime)) {
        return false;
    }
    block[kTypeOffset] = static_cast<std::uint8_t>(header.typeflag);
    std::memcpy(block + kMagicOffset, kMagic, sizeof kMagic);
    std::memcpy(block + kVersionOffset, kVersion, sizeof kVersion);
    const std::uint32_t sum = Checksum(block);
    // The largest possible sum, 512 * 255 = 130560, is 377000 in octal, so six digits hold it and
    // the result needs no check.
    PutOctal(block + kChecksumOffset, 7, sum);  // 6 digits + NUL
    block[kChecksumOffset + 7] = ' ';
    return true;
}

TarHeaderResult DecodeTarHeader(const std::uint8_t* block, TarHeader* header) {
    // This has to come before the checksum test: an all-zero checksum field holds no digit and
    // would be reported as kBadChecksum.
    bool allZero = true;
    for (std::size_t i = 0; i < kTarBlockSize && allZero; ++i) {
        allZero = block[i] == 0;
    }
    if (allZero) {
        return TarHeaderResult::kEndBlock;
    }
    std::uint64_t storedSum = 0;
    if (!GetOctal(block + kChecksumOffset, kChecksumSize, &storedSum) ||
        storedSum != Checksum(block)) {
        return TarHeaderResult::kBadChecksum;
    }
    if (std::memcmp(block + kMagicOffset, kMagic, sizeof kMagic) != 0 ||
        std::memcmp(block + kVersionOffset, kVersion, sizeof kVersion) != 0) {
        return TarHeaderResult::kBadMagic;
    }
    std::uint64_t mode = 0;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    // GetOctal also accepts a field filled with digits and no terminator, so the limits are tested
    // here: twelve octal digits can exceed kTarMaxSize.
    if (!GetOctal(block + kModeOffset, kModeSize, &mode) || mode > 07777 ||
        !GetOctal(block + kSizeOffset, kSizeSize, &size) || size > kTarMaxSize ||
        !GetOctal(block + kMtimeOffset, kMtimeSize, &mtime)) {
        return TarHeaderResult::kBadNumber;
    }
    std::string_view name = FieldText(block + kNameOffset, kNameSize);
    std::string_view prefix = FieldText(block + kPrefixOffset, kPrefixSize);
    if (name.empty()) {
        return TarHeaderResult::kBadName;
    }
    header->name =
        prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    header->mode = static_cast<std::uint32_t>(mode);
    header->size = size;
    header->mtime = mtime;
    header->typeflag = static_cast<char>(block[kTypeOffset]);
    return TarHeaderResult::kOk;
}
