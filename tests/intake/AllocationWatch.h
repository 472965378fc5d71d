// Records the largest single allocation made through operator new in this
// test program (the program replaces the global allocation functions).
#pragma once

#include <cstddef>

std::size_t LargestAllocation();
void ResetLargestAllocation();
