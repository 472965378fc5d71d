// The header block of a POSIX ustar archive entry, written and read by one
// pair of functions.
//
//   offset size field     written as
//   0      100  name      last part of the name, NUL-padded (no NUL when 100 long)
//   100    8    mode      7 octal digits + NUL
//   108    8    uid       "0000000\0"
//   116    8    gid       "0000000\0"
//   124    12   size      11 octal digits + NUL
//   136    12   mtime     11 octal digits + NUL
//   148    8    chksum    6 octal digits + NUL + ' '; the unsigned byte sum of the
//                         block with this field taken as 8 spaces
//   156    1    typeflag  '0' file, '5' folder ('1' hard link, '2' symbolic link)
//   157    100  linkname  NUL
//   257    6    magic     "ustar\0"
//   263    2    version   "00"
//   265    32   uname     NUL
//   297    32   gname     NUL
//   329    8    devmajor  NUL
//   337    8    devminor  NUL
//   345    155  prefix    first part of a name longer than 100 bytes, split at a '/'
//   500    12   (unused)  NUL
//
// The entry's data follows in size bytes, padded with NUL to a multiple of 512.
// Two all-NUL blocks end the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kTarBlockSize = 512;
// Largest size an 11-digit octal field holds.
inline constexpr std::uint64_t kTarMaxSize = 077777777777ull;

inline constexpr char kTarTypeFile = '0';
inline constexpr char kTarTypeFileOld = '\0';
inline constexpr char kTarTypeHardLink = '1';
inline constexpr char kTarTypeSymbolicLink = '2';
inline constexpr char kTarTypeFolder = '5';

struct TarHeader {
    std::string name;        // the whole name: prefix + "/" + name when a prefix is used
    std::uint32_t mode = 0;  // permission bits, at most 07777
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    char typeflag = kTarTypeFile;
};

enum class TarHeaderResult {
    kOk,
    kEndBlock,     // an all-NUL block
    kBadChecksum,  // the sum does not match
    kBadMagic,     // not "ustar\0" "00"
    kBadNumber,    // a numeric field is not octal or too large
    kBadName,      // empty name
};

// Fills block with header's fields. False when the name is empty, holds a NUL,
// or cannot be split into prefix (<= 155) and name (<= 100) at a '/'; or when
// mode, size or mtime do not fit their fields.
bool EncodeTarHeader(const TarHeader& header, std::uint8_t* block);

// Reads the fields of block (kTarBlockSize bytes).
TarHeaderResult DecodeTarHeader(const std::uint8_t* block, TarHeader* header);
