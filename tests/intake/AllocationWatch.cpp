/*
 * Routes the replaced forms of operator new through one helper that raises a process-wide atomic
 * maximum before calling malloc. Resetting the maximum and reading it later gives the largest
 * request in between, from whichever thread.
 */
#include "AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_largest{0};

// A failed exchange reloads seen, so the loop ends once another thread has stored an equal or
// larger size: with 100 stored, a request for 80 changes nothing.
void Note(std::size_t size) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}

// The size is noted first, so failed requests count too. malloc(0) may return null, which callers
// would take for exhaustion, hence the 1.
void* Allocate(std::size_t size) {
    Note(size);
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

std::size_t LargestAllocation() {
    return g_largest.load();
}
void ResetLargestAllocation() {
    g_largest.store(0);
}

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
// Memory from the operators above comes from malloc, so each delete form must pair with free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
