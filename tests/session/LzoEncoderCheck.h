// The round trip that every stream of EncodeLzo1x must pass, shared by the
// encoder's tests and its fuzz target: liblzo2's lzo1x_decompress_safe and
// DecodeLzo1x give back the input exactly, the stream fits the worst case the
// agent's message buffer is sized for, the encoder never writes past it nor
// depends on its work memory's previous content, and the span it is told
// changes nothing (the stream for the whole input is the same bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/FrameDifference.h"

// data must be 0 outside nonzero. Returns what went wrong, or "" when the
// stream of data passes; *stream (when not null) receives the stream.
std::string LzoEncoderFault(const std::vector<std::uint8_t>& data, ByteSpan nonzero,
                            std::vector<std::uint8_t>* stream = nullptr);
