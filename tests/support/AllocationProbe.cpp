/*
 * Replaces the global operator new and operator delete with versions built on malloc and free,
 * where every replaced form of new first records its size in one atomic maximum that tests read
 * and reset.
 */
#include "tests/support/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_largest{0};

void Note(std::size_t n) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored value is at least n: if 300
    // gets in before 200, the thread with 200 sees 300 and stops.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
}

void* Allocate(std::size_t n) {
    Note(n);
    // malloc(0) may return null, which operator new would report as out of memory.
    return std::malloc(n != 0 ? n : 1);
}

}  // namespace

namespace test_support {

std::size_t LargestAllocation() {
    return g_largest.load();
}

void ResetLargestAllocation() {
    g_largest.store(0);
}

}  // namespace test_support

void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t n) {
    if (void* p = Allocate(n)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}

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
