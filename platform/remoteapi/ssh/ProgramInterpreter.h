// The dynamic loader a program asks for: the path in its ELF program
// interpreter header, which the device must have for the program to start
// at all (what the library check looks for on a device without ldd).
// Reads any bytes: nothing beyond them, an empty result for what is not an
// ELF program with a well-formed interpreter header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The interpreter's path ("/lib/ld-linux-aarch64.so.1"), or empty when the
// program names none (a static program) or the bytes are not an ELF file.
//
// ELF header, as far as read here (32-bit / 64-bit offsets):
//   0   4   "\x7f" "ELF"
//   4   1   class: 1 = 32-bit, 2 = 64-bit
//   5   1   byte order: 1 = little-endian, 2 = big-endian
//   28/32   4/8  e_phoff: where the program headers start
//   42/54   2    e_phentsize: the size of one program header
//   44/56   2    e_phnum: how many there are
// Program header (32-bit / 64-bit offsets):
//   0   4       p_type: 3 = PT_INTERP
//   4/8   4/8   p_offset: where the interpreter's path lies in the file
//   16/32 4/8   p_filesz: its length, the terminating NUL included
std::string ProgramInterpreter(std::span<const std::uint8_t> program);
