// The largest single allocation a test program made through operator new.
// A test program that links vistrel_test_allocation_probe has the global
// allocation functions replaced for this purpose (AllocationProbe.cpp); any
// thread may allocate, the count is atomic.
#pragma once

#include <cstddef>

namespace test_support {

// Largest single operator new request since the last ResetLargestAllocation().
std::size_t LargestAllocation();
void ResetLargestAllocation();

}  // namespace test_support
