// Host name lookup through the platform's resolver, IPv4 only.
#pragma once

#include <cstdint>
#include <string>

// Looks name up and stores the first IPv4 address of the result in
// address[0..3], first byte first. False when name is null or empty or the
// lookup finds no IPv4 address. Blocks until the resolver answers; callable
// from any thread.
bool ResolveHostIPv4(const char* name, std::uint8_t address[4]);

// "%d.%d.%d.%d", one decimal number per byte, first byte first.
std::string FormatDottedAddress(const std::uint8_t address[4]);
