// Watches the sizes the test program allocates through operator new (which
// is replaced in AllocationProbe.cpp for this purpose).
#pragma once

#include <cstddef>

// Largest single operator new request since the last ResetLargestAllocation().
std::size_t LargestAllocation();
void ResetLargestAllocation();
